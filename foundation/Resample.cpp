#include "foundation/Resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** A second-order low-pass run twice forwards and twice backwards over the signal: eighth-order
    steepness, and no phase shift at all, so an impulse response keeps its timing. */
void LowPassWithoutDelay (std::vector<float>& signal, float sampleRate, float cutOff)
{
    const auto coefficients = juce::IIRCoefficients::makeLowPass (sampleRate, cutOff);

    for (int pass = 0; pass < 4; ++pass)
    {
        juce::IIRFilter lowPass;
        lowPass.setCoefficients (coefficients);
        lowPass.processSamples (signal.data(), static_cast<int> (signal.size()));

        if (pass % 2 == 1)
            std::reverse (signal.begin(), signal.end());
    }
}
} // namespace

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

    // Past the cap the output is cut short rather than sized beyond what a machine can hold (or an
    // int can count).
    const auto cap = static_cast<float> (maximumResampledSamples / std::max (1, channels));
    const auto outputLength = static_cast<int> (std::min (std::ceil (scaledLength), cap));
    const auto produced = static_cast<int> (std::min (scaledLength, static_cast<float> (outputLength)));

    output.setSize (channels, outputLength);
    output.clear();

    if (mode == ResampleMode::plain)
    {
        // The interpolator answers `latency` source samples late. It is first run over that many
        // samples at a ratio of one, which fills its history, so its first real output lands on the
        // source's first sample; the zeros behind the source let it finish the last samples too.
        constexpr auto latency = static_cast<int> (juce::WindowedSincInterpolator::getBaseLatency());
        std::vector<float> padded (static_cast<size_t> (length + 2 * latency), 0.0f);
        std::vector<float> discarded (static_cast<size_t> (latency));

        for (int channel = 0; channel < channels; ++channel)
        {
            std::copy_n (source.getReadPointer (channel), length, padded.begin());

            // Going down in rate, everything above the new Nyquist frequency would fold back as
            // aliasing: it is removed first, forwards and backwards so that nothing moves in time.
            if (ratio > 1.0f)
                LowPassWithoutDelay (padded, sampleRate, sampleRate / ratio * 0.5f * 0.9f);

            juce::WindowedSincInterpolator interpolator;
            interpolator.process (1.0, padded.data(), discarded.data(), latency);
            interpolator.process (ratio, padded.data() + latency, output.getWritePointer (channel), produced,
                                  static_cast<int> (padded.size()) - latency, 0);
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
