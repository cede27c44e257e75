#pragma once

#include "convolution/NonUniformConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <optional>
#include <vector>

namespace vessas
{

/** Convolves host blocks with one impulse response of one to four channels, with no added latency
    and an even cost per block, routing host channels into the IR's channels and back.

    Built once per IR on a background thread (all allocation, FFT planning and transforms of the IR
    happen in the constructor), then handed to the audio thread and never reconfigured. Process and
    Reset never allocate, lock, wait or throw. Used by one thread at a time.

    Example: a true-stereo IR (L->L, L->R, R->L, R->R) reads host channels {0, 0, 1, 1} and adds
    into {0, 1, 0, 1}:
        Convolver::ConvolverSpec spec { { 0, 0, 1, 1 }, { 0, 1, 0, 1 }, 0, {} };
        auto convolver = std::make_unique<Convolver> (irBlock, processSpec, spec);
        convolver->Process (juce::dsp::ProcessContextReplacing<float> (hostBlock)); // audio thread */
class Convolver
{
public:
    struct ConvolverSpec
    {
        /** For convolver channel i, the host channel it reads. */
        std::vector<int> inputChannels;
        /** For convolver channel i, the host channel its result is added into. */
        std::vector<int> outputChannels;
        /** The IR is a re-render of the same source as the one before it. */
        bool sameIr = false;
        /** Requested partition size; absent or 0 means the host's maximum block size. */
        std::optional<int> blockSize;
    };

    /** ir: 1 ... 4 channels, at least one sample; the lists of spec name one entry per IR channel.
        Throws std::invalid_argument for an IR or routing it cannot take and std::bad_alloc when
        memory runs out, leaving nothing behind. */
    Convolver (juce::dsp::AudioBlock<const float> ir, const juce::dsp::ProcessSpec& processSpec,
               const ConvolverSpec& spec);

    /** Replaces the block with the wet signal: channels named in outputChannels receive the sum of
        the convolutions routed to them, every other channel becomes silent. A block with fewer
        channels than the routing names becomes silent: a host that changed its layout must never
        make the convolver read or write past its channels. */
    void Process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    /** Clears all signal history, as if the convolver had only ever seen silence. */
    void Reset() noexcept;

    int GetIrLength() const noexcept { return irLength; }
    /** How many host channels its routing reads or writes: one more than the highest index. */
    int GetRequiredChannels() const noexcept { return requiredChannels; }
    bool IsSameIr() const noexcept { return sameIr; }
    int GetPartitionSize() const noexcept { return partitionSize; }
    const NonUniformConvolver& GetNonUniformConvolver() const noexcept { return *convolver; }
    /** Heap bytes held by the convolution state, for memory reports. */
    std::size_t GetBytes() const noexcept;

    /** The partition size for a host maximum block size and a requested size (absent or 0: the
        host's): the smaller of the two, rounded down to a power of two, clamped to 32 ... 2048. */
    static int ChoosePartitionSize (int maximumBlockSize, std::optional<int> requested) noexcept;

private:
    std::vector<int> inputChannels;
    std::vector<int> outputChannels;
    bool sameIr;
    std::optional<int> blockSize;
    int numChannels;
    int requiredChannels;
    int partitionSize;
    int irLength;
    juce::AudioBuffer<float> scratch;
    std::unique_ptr<NonUniformConvolver> convolver;
};

} // namespace vessas
