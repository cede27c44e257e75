#pragma once

#include "convolution/SchemeTable.h"
#include "convolution/TimeDistributedUPCMulti.h"
#include "convolution/UPCMulti.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace vessas
{

/** Zero-latency convolution of C channels with a C-channel IR of any length: a uniformly
    partitioned head of block size N and a series of tail segments of growing block size, each of
    which spreads its transforms over the N-blocks that follow and is placed exactly through a
    short delay line.

    Built complete by its constructor; Process and Reset never allocate, lock or wait. One thread at
    a time. */
class NonUniformConvolver
{
public:
    /** ir: C = 1 ... 4 channels, at least one sample; n: a power of two in 32 ... 2048.
        inputSources, when given, names for each channel the lowest channel whose input is always the
        same (true stereo reads each host channel twice); those channels then share input transforms. */
    NonUniformConvolver (int n, juce::dsp::AudioBlock<const float> ir,
                         const std::vector<int>& inputSources = {});

    /** In place on exactly C channels, any number of samples. */
    void Process (juce::dsp::AudioBlock<float> block) noexcept;
    void Reset() noexcept;

    const PartitionScheme& GetScheme() const noexcept { return scheme; }
    int GetNumSegments() const noexcept { return static_cast<int> (segments.size()); }
    std::size_t GetBytes() const noexcept;

private:
    const int n;
    const int numChannels;
    PartitionScheme scheme;
    int pos = 0;
    std::unique_ptr<UPCMulti> head;
    std::vector<std::shared_ptr<TimeDistributedUPCMulti>> segments;
    std::vector<int> offsets;
    juce::AudioBuffer<float> accumulation;
    juce::AudioBuffer<float> work;
    juce::AudioBuffer<float> delayLine;
    int delayLength = 0;
    unsigned int base = 0;
};

} // namespace vessas
