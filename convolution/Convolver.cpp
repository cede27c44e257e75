#include "convolution/Convolver.h"

namespace vessas
{

int Convolver::ChoosePartitionSize(int maximumBlockSize, std::optional<int> requested) noexcept
{
    int size = maximumBlockSize;

    if (requested.has_value() && *requested != 0)
        size = std::min(*requested, maximumBlockSize);

    if (size > 0 && !juce::isPowerOfTwo(size))
        size = juce::nextPowerOfTwo(size) / 2;

    return juce::jlimit(SchemeTable::MinPartitionSize, SchemeTable::MaxPartitionSize, size);
}

Convolver::Convolver(juce::dsp::AudioBlock<const float> ir, const juce::dsp::ProcessSpec& processSpec,
                     const ConvolverSpec& spec)
    : inputChannels(spec.inputChannels)
    , outputChannels(spec.outputChannels)
    , sameIr(spec.sameIr)
    , blockSize(spec.blockSize)
    , numChannels(static_cast<int>(ir.getNumChannels()))
    , partitionSize(ChoosePartitionSize(static_cast<int>(processSpec.maximumBlockSize), spec.blockSize))
    , irLength(static_cast<int>(ir.getNumSamples()))
    , scratch(numChannels, partitionSize)
    , convolver(std::make_unique<NonUniformConvolver>(partitionSize, ir))
{
    jassert(static_cast<int>(inputChannels.size()) == numChannels);
    jassert(static_cast<int>(outputChannels.size()) == numChannels);
    scratch.clear();
}

void Convolver::Process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const int total = static_cast<int>(block.getNumSamples());
    const auto hostChannels = block.getNumChannels();
    scratch.clear();

    for (int done = 0; done < total;)
    {
        const int len = std::min(partitionSize, total - done);

        for (int i = 0; i < numChannels; ++i)
            scratch.copyFrom(
                i, 0,
                block.getChannelPointer(static_cast<size_t>(inputChannels[static_cast<size_t>(i)])) + done,
                len);

        convolver->Process(juce::dsp::AudioBlock<float>(scratch).getSubBlock(0, static_cast<size_t>(len)));

        for (size_t ch = 0; ch < hostChannels; ++ch)
            juce::FloatVectorOperations::clear(block.getChannelPointer(ch) + done, len);

        for (int i = 0; i < numChannels; ++i)
            juce::FloatVectorOperations::add(
                block.getChannelPointer(static_cast<size_t>(outputChannels[static_cast<size_t>(i)])) + done,
                scratch.getReadPointer(i), len);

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
    return convolver->GetBytes() + static_cast<std::size_t>(numChannels * partitionSize) * sizeof(float);
}

} // namespace vessas
