#include "ir/BaseIrProcessor.h"

#include "foundation/Resample.h"

#include <cmath>

namespace
{
/** Scales the IR so its loudest channel sits at a fixed RMS relative to its peak, with longer IRs
    (beyond one second at 48 kHz) kept a little quieter. A silent IR would need an infinite gain;
    the clamp to 4 leaves it silent. */
void Normalise (juce::AudioBuffer<float>& buffer)
{
    const auto length = buffer.getNumSamples();

    if (length == 0)
        return;

    double largestRms = 0.0;
    float peak = 0.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        double sumOfSquares = 0.0;

        for (int i = 0; i < length; ++i)
        {
            sumOfSquares += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
            peak = std::max (peak, std::abs (samples[i]));
        }

        largestRms = std::max (largestRms, std::sqrt (sumOfSquares / length));
    }

    const auto rms = static_cast<float> (largestRms);
    auto gain = (1.0f / peak) * (0.05f / rms) * std::min (48000.0f / static_cast<float> (length), 1.2f)
                * std::pow (10.0f, -0.6f);

    if (gain > 4.0f)
        gain = 4.0f;
    if (gain < 0.0f)
        gain = 0.0f;

    buffer.applyGain (gain);
}
} // namespace

void BaseIrProcessor::Process (const Box<juce::AudioBuffer<float>>&, juce::AudioBuffer<float>& output,
                               const IrGraphState& state) const
{
    const auto ratio = state.engineSampleRate > 0.0
                           ? static_cast<float> (state.irSampleRate / state.engineSampleRate)
                           : 1.0f;

    Resample (*state.baseIr, output, ratio, static_cast<float> (state.irSampleRate), ResampleMode::plain);
    Normalise (output);
}
