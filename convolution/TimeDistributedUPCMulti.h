#pragma once

#include "convolution/ComplexBuffer.h"
#include "convolution/TimeDistributedChannel.h"

#include <juce_dsp/juce_dsp.h>

#include <utility>
#include <vector>

namespace vessas
{

/** One tail segment of a long IR for every channel of a stream: convolves each channel with its
    IR channel's part of the segment using block size B = k * N, taking and returning N samples per
    call, with the output delayed by exactly 2B samples.

    The channels are arranged so that their spectral windows tile a period (channels are grouped by
    powers of two; inside a group of G channels each gets its own window of 2^(v+1) phases), which
    keeps the cost of every call of a period about the same.

    The IR's partitions are kept as half spectra (HalfSpectrum): B complex values per partition and
    IR channel, shared by every channel that reads that IR channel.

    Built complete by its constructor (all allocation and every transform of the IR happen there).
    Process and Reset never allocate, lock or wait. Held through a shared handle but used by one
    owner on one thread at a time. */
class TimeDistributedUPCMulti
{
public:
    /** segment: C channels, at least one sample; k = 4 ... 512, a power of two. inputSources, when
        given, names for each channel the lowest channel that reads the same input; such channels
        share one set of input spectra where their windows allow it. */
    TimeDistributedUPCMulti (int subBlockSize, int numChannels, int blockMultiplier,
                             juce::dsp::AudioBlock<const float> segment,
                             const std::vector<int>& inputSources = {});

    TimeDistributedUPCMulti (const TimeDistributedUPCMulti&) = delete;
    TimeDistributedUPCMulti& operator= (const TimeDistributedUPCMulti&) = delete;

    /** Exactly N samples of each of the C channels, in place. */
    void Process (juce::dsp::AudioBlock<float> block) noexcept;
    void Reset() noexcept;

    int GetNumPartitions() const noexcept { return static_cast<int> (partitions.size()); }
    /** Channels that take another channel's input spectra (for tests). */
    int GetNumSharedInputs() const noexcept;
    /** The stage count v and window start of each channel, in channel order (for tests). */
    std::vector<std::pair<int, int>> GetChannelLayout() const { return layout; }
    std::size_t GetBytes() const noexcept;

    /** Stage count and window start of channel j of a group of G channels at multiplier k. */
    static std::pair<int, int> ChannelPlacement (int blockMultiplier, int groupSize,
                                                 int indexInGroup) noexcept;

private:
    std::vector<ComplexBuffer> partitions;
    std::vector<TimeDistributedChannel> channels;
    std::vector<std::pair<int, int>> layout;
};

} // namespace vessas
