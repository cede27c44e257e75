/*
 * Shapes the start of the IR in one pass per channel. It skips the first trim of the samples,
 * ramps the first attack of the rest up linearly from zero, and shifts everything later by
 * predelay milliseconds converted to samples at the engine rate.
 */
#include "ir/TimeProcessor.h"

#include <cmath>

namespace
{
/** Nearest integer, ties to even (the default rounding mode). */
juce::int64 RoundToEven (float value)
{
    return static_cast<juce::int64> (std::nearbyint (value));
}
} // namespace

void TimeProcessor::Process (const Box<juce::AudioBuffer<float>>& input, juce::AudioBuffer<float>& output,
                             const IrGraphState& state) const
{
    const auto length = static_cast<juce::int64> (input->getNumSamples());
    const auto channels = input->getNumChannels();

    // Parameters keep trim and attack within 0..1; the clamps only keep the indices inside the IR.
    const auto trimmed = juce::jlimit<juce::int64> (0, std::max<juce::int64> (0, length - 1),
                                                    RoundToEven (static_cast<float> (length) * state.trim));
    // Trim is capped at length - 1, so a non-empty IR keeps at least one sample. Example: length
    // 1000 and trim 0.25 give trimmed 250 and remaining 750; attack 0.1 then gives 75 faded
    // samples.
    const auto remaining = length - trimmed;
    const auto attack =
        juce::jlimit<juce::int64> (0, remaining, RoundToEven (static_cast<float> (remaining) * state.attack));

    auto predelay = static_cast<double> (state.predelay / 1000.0f) * state.engineSampleRate;

    // A host rate that is not a number must not become an index.
    if (!std::isfinite (predelay) || predelay < 0.0)
        predelay = 0.0;

    // The output length is remaining plus predelay, truncated. Each sample below is written at the
    // truncated sum of its index and predelay.
    const auto outputLength = static_cast<int> (static_cast<double> (remaining) + predelay);
    output.setSize (channels, outputLength);
    output.clear();

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* source = input->getReadPointer (channel);
        auto* destination = output.getWritePointer (channel);

        if (attack > 0)
        {
            // Gain i/attack starts at 0 and stops one step short of 1, so the first kept sample
            // becomes silent.
            const auto step = 1.0f / static_cast<float> (attack);

            for (juce::int64 i = 0; i < attack; ++i)
            {
                const auto gain = static_cast<float> (i) * step;
                destination[static_cast<int> (static_cast<double> (i) + predelay)] =
                    gain * source[trimmed + i];
            }
        }

        if (attack < remaining)
        {
            const auto start = static_cast<juce::int64> (static_cast<double> (attack) + predelay);
            // count is clamped to the space left in the output, so the copy never runs past
            // outputLength.
            const auto count = std::min (remaining - attack, outputLength - start);

            if (count > 0)
                std::copy_n (source + trimmed + attack, count, destination + start);
        }
    }
}
