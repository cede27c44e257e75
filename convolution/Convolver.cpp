/*
 * Validates the IR and routing, picks a power-of-two partition size and builds a
 * NonUniformConvolver that Process feeds one partition at a time. Process copies each convolver
 * channel's host input into a scratch buffer and convolves it in place. It then silences the host
 * chunk and adds each result into its output channel. Reset and GetBytes forward to the inner
 * convolver and also cover the scratch buffer.
 */
#include "convolution/Convolver.h"

#include <algorithm>
#include <stdexcept>

namespace vessas
{

namespace
{
// Checked before anything is built: a malformed IR or routing must fail here, on the loading
// thread, not index out of bounds on the audio thread.
juce::dsp::AudioBlock<const float> Validated (juce::dsp::AudioBlock<const float> ir,
                                              const Convolver::ConvolverSpec& spec)
{
    const auto channels = ir.getNumChannels();

    if (channels < 1 || channels > 4 || ir.getNumSamples() < 1)
        throw std::invalid_argument ("an IR needs 1 to 4 channels and at least one sample");

    if (spec.inputChannels.size() != channels || spec.outputChannels.size() != channels)
        throw std::invalid_argument ("the channel routing needs one entry per IR channel");

    // Only negative indices are checked; an index too high for the host's layout is caught per
    // block in Process through requiredChannels.
    for (const auto& list : { spec.inputChannels, spec.outputChannels })
        for (const int index : list)
            if (index < 0)
                throw std::invalid_argument ("negative channel index");

    return ir;
}

// For each convolver channel, the lowest channel that reads the same host channel: those get the
// same samples in every call, so their input transforms can be shared.
std::vector<int> InputSources (const std::vector<int>& inputChannels)
{
    std::vector<int> sources;

    // std::find returns the first match, so routing {0, 0, 1, 1} yields sources {0, 0, 2, 2}.
    for (std::size_t i = 0; i < inputChannels.size(); ++i)
        sources.push_back (
            static_cast<int> (std::find (inputChannels.begin(), inputChannels.end(), inputChannels[i])
                              - inputChannels.begin()));

    return sources;
}
} // namespace

int Convolver::ChoosePartitionSize (int maximumBlockSize, std::optional<int> requested) noexcept
{
    int size = maximumBlockSize;

    // A negative request passes through min and the power-of-two step untouched and ends at the
    // clamp's lower bound.
    if (requested.has_value() && *requested != 0)
        size = std::min (*requested, maximumBlockSize);

    // Rounds down: a request of 300 with a 512 host block gives nextPowerOfTwo (300) = 512, halved
    // to 256.
    if (size > 0 && !juce::isPowerOfTwo (size))
        size = juce::nextPowerOfTwo (size) / 2;

    return juce::jlimit (SchemeTable::MinPartitionSize, SchemeTable::MaxPartitionSize, size);
}

// Members initialise in declaration order, so Validated runs inside numChannels before
// requiredChannels dereferences max_element, which would be undefined on an empty routing list.
Convolver::Convolver (juce::dsp::AudioBlock<const float> ir, const juce::dsp::ProcessSpec& processSpec,
                      const ConvolverSpec& spec)
    : inputChannels (spec.inputChannels)
    , outputChannels (spec.outputChannels)
    , sameIr (spec.sameIr)
    , blockSize (spec.blockSize)
    , numChannels (static_cast<int> (Validated (ir, spec).getNumChannels()))
    , requiredChannels (1
                        + std::max (*std::max_element (inputChannels.begin(), inputChannels.end()),
                                    *std::max_element (outputChannels.begin(), outputChannels.end())))
    , partitionSize (ChoosePartitionSize (static_cast<int> (processSpec.maximumBlockSize), spec.blockSize))
    , irLength (static_cast<int> (ir.getNumSamples()))
    , scratch (numChannels, partitionSize)
    , convolver (std::make_unique<NonUniformConvolver> (partitionSize, ir, InputSources (spec.inputChannels)))
{
    scratch.clear();
}

void Convolver::Process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const int total = static_cast<int> (block.getNumSamples());
    const auto hostChannels = block.getNumChannels();

    if (hostChannels < static_cast<size_t> (requiredChannels))
    {
        block.clear();
        return;
    }

    scratch.clear();

    // scratch holds only partitionSize samples, so a host block is split: 1000 samples at
    // partition 256 run as 256, 256, 256 and 232.
    for (int done = 0; done < total;)
    {
        const int len = std::min (partitionSize, total - done);

        // All inputs of a chunk are copied before any host channel is cleared, because an input
        // channel may also be an output channel.
        for (int i = 0; i < numChannels; ++i)
            scratch.copyFrom (
                i, 0,
                block.getChannelPointer (static_cast<size_t> (inputChannels[static_cast<size_t> (i)])) + done,
                len);

        convolver->Process (
            juce::dsp::AudioBlock<float> (scratch).getSubBlock (0, static_cast<size_t> (len)));

        // Every host channel is cleared, not only the routed outputs, so channels outside the
        // routing come out silent.
        for (size_t ch = 0; ch < hostChannels; ++ch)
            juce::FloatVectorOperations::clear (block.getChannelPointer (ch) + done, len);

        // Adding rather than copying lets several convolver channels, such as L->R and R->R, sum
        // into one host channel.
        for (int i = 0; i < numChannels; ++i)
            juce::FloatVectorOperations::add (
                block.getChannelPointer (static_cast<size_t> (outputChannels[static_cast<size_t> (i)]))
                    + done,
                scratch.getReadPointer (i), len);

        done += len;
    }
}

void Convolver::Reset() noexcept
{
    scratch.clear();
    convolver->Reset();
}

std::size_t Convolver::GetBytes() const noexcept
{
    // Inner convolver state plus the scratch buffer of numChannels by partitionSize floats.
    return convolver->GetBytes() + static_cast<std::size_t> (numChannels * partitionSize) * sizeof (float);
}

} // namespace vessas
