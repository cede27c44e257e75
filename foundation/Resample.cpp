#include "foundation/Resample.h"

#include <cmath>
#include <vector>

void Resample (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& output, float ratio,
               float sampleRate, ResampleMode mode)
{
    // A ratio of zero, below zero or not a number would ask for an endless output.
    if (!(ratio > 0.0f) || !std::isfinite (ratio))
        ratio = 1.0f;

    if (ratio == 1.0f)
    {
        output.makeCopyOf (source);
        return;
    }

    const auto channels = source.getNumChannels();
    const auto length = source.getNumSamples();
    const auto scaledLength = static_cast<float> (length) / ratio;
    const auto produced = static_cast<int> (scaledLength);

    output.setSize (channels, static_cast<int> (std::ceil (scaledLength)));
    output.clear();

    if (mode == ResampleMode::plain)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            juce::WindowedSincInterpolator interpolator;
            interpolator.process (ratio, source.getReadPointer (channel), output.getWritePointer (channel),
                                  produced, length, 0);
        }

        return;
    }

    const auto cutOff = ratio > 1.0f ? sampleRate / ratio * 0.5f * 0.9f : sampleRate * 0.5f;
    const auto coefficients = juce::IIRCoefficients::makeLowPass (sampleRate, cutOff);
    std::vector<float> filtered (static_cast<size_t> (length));

    for (int channel = 0; channel < channels; ++channel)
    {
        std::copy_n (source.getReadPointer (channel), length, filtered.begin());

        juce::IIRFilter lowPass;
        lowPass.setCoefficients (coefficients);
        lowPass.reset();
        lowPass.processSamples (filtered.data(), length);

        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, filtered.data(), output.getWritePointer (channel), produced, length, 0);
    }
}
