/*
 * Resamples the IR by state.resample read as a percentage, at the engine's sample rate or, while
 * that is not positive, at the IR's own.
 */
#include "ir/ResamplerProcessor.h"

#include "foundation/Resample.h"

void ResamplerProcessor::Process (const Box<juce::AudioBuffer<float>>& input,
                                  juce::AudioBuffer<float>& output, const IrGraphState& state) const
{
    const auto ratio = state.resample / 100.0f;
    const auto sampleRate = state.engineSampleRate > 0.0 ? state.engineSampleRate : state.irSampleRate;

    Resample (*input, output, ratio, static_cast<float> (sampleRate), ResampleMode::filtered);
}
