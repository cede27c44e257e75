/*
 * Truncates or pads the IR to reverbTime times its length and multiplies what is kept by the
 * parabola 1 - x², where x runs from 0 towards 1 over the kept samples.
 */
#include "ir/ReverbTimeProcessor.h"

#include <cmath>

void ReverbTimeProcessor::Process (const Box<juce::AudioBuffer<float>>& input,
                                   juce::AudioBuffer<float>& output, const IrGraphState& state) const
{
    const auto length = input->getNumSamples();
    const auto channels = input->getNumChannels();
    // max with 1 first, so that a reverb time that is not a number also keeps one sample.
    const auto kept =
        static_cast<int> (std::max (1.0f, std::floor (static_cast<float> (length) * state.reverbTime)));

    // Clearing matters when kept exceeds length (reverbTime above 1): the part past the copied
    // samples stays silent.
    output.setSize (channels, kept);
    output.clear();

    for (int channel = 0; channel < channels; ++channel)
        output.copyFrom (channel, 0, *input, channel, 0, std::min (kept, length));

    if (kept == length)
        return;

    // Example: kept 4 gives step 0.25, so positions 0, 0.25, 0.5 and 0.75 and gains 1, 0.9375,
    // 0.75 and 0.4375. The gain reaches zero only past the last sample.
    const auto step = 1.0f / static_cast<float> (kept);

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* samples = output.getWritePointer (channel);

        for (int j = 0; j < kept; ++j)
        {
            const auto position = static_cast<double> (static_cast<float> (j) * step);
            samples[j] = static_cast<float> (static_cast<double> (samples[j]) * (1.0 - position * position));
        }
    }
}
