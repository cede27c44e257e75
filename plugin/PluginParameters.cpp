/*
 * Declares the ten float parameters from one table. Each parameter is created with its range,
 * skew, default, unit and automation flag, and a pointer to it is recorded in the matching
 * PluginParameters field as ownership passes to the layout. The file also holds the
 * decibel-to-gain and Dry/Wet conversions that the DSP reads each block.
 */
#include "plugin/PluginParameters.h"

#include <cmath>

namespace
{
// Both gain parameters span these bounds, and DecibelsToGain maps the lower bound and anything
// below it to silence.
constexpr float minimumDecibels = -100.0f;
constexpr float maximumDecibels = 10.0f;

/** Puts -6 dB at the middle of the travel: a fader's useful range gets most of the throw. */
float GainSkew()
{
    // Worked: (-6 + 100) / 110 ≈ 0.8545, and ln 0.5 / ln 0.8545 ≈ 4.41. The range's 0..1 position
    // is the linear position raised to the skew, so 0.8545^4.41 ≈ 0.5.
    const float proportion = (-6.0f - minimumDecibels) / (maximumDecibels - minimumDecibels);
    return std::log (0.5f) / std::log (proportion);
}

struct Definition
{
    const char* id;
    const char* name;
    float start;
    float end;
    float skew;
    float defaultValue;
    const char* label;
    bool automatable;
    // A pointer to member, so the single loop in CreateLayout can store each new parameter in its
    // own field of the handles.
    juce::AudioParameterFloat* PluginParameters::*handle;
};

std::unique_ptr<juce::AudioParameterFloat> MakeParameter (const Definition& definition)
{
    // An interval of 0 leaves the range continuous, so snapping only clamps to the bounds.
    const juce::NormalisableRange<float> range (definition.start, definition.end, 0.0f, definition.skew);
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withLabel (definition.label)
                                .withAutomatable (definition.automatable);

    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { definition.id, 1 }, definition.name, range, definition.defaultValue, attributes);
}
} // namespace

PluginParameters::LayoutAndHandles PluginParameters::CreateLayout()
{
    const float gainSkew = GainSkew();

    // The five IR parameters re-render the impulse response when they move, which is far too
    // heavy to follow host automation, so the host is told they cannot be automated.
    const Definition definitions[] = {
        { ParameterIds::dryWetMix, "Dry/Wet", 0.0f, 100.0f, 1.0f, 50.0f, "%", true,
          &PluginParameters::dryWetMix },
        { ParameterIds::inputGain, "Input", minimumDecibels, maximumDecibels, gainSkew, 0.0f, "dB", true,
          &PluginParameters::inputGain },
        { ParameterIds::outputGain, "Output", minimumDecibels, maximumDecibels, gainSkew, 0.0f, "dB", true,
          &PluginParameters::outputGain },
        { ParameterIds::bass, "Bass", -6.0f, 6.0f, 1.0f, 0.0f, "dB", true, &PluginParameters::bass },
        { ParameterIds::treble, "Treble", -6.0f, 6.0f, 1.0f, 0.0f, "dB", true, &PluginParameters::treble },
        { ParameterIds::reverbTime, "Reverb Time", 0.0f, 100.0f, 1.0f, 100.0f, "%", false,
          &PluginParameters::reverbTime },
        { ParameterIds::resampler, "Resample", 50.0f, 150.0f, 1.0f, 100.0f, "%", false,
          &PluginParameters::resampler },
        { ParameterIds::predelay, "Predelay", 0.0f, 500.0f, 1.0f, 0.0f, "ms", false,
          &PluginParameters::predelay },
        { ParameterIds::trim, "Trim", 0.0f, 100.0f, 1.0f, 0.0f, "%", false, &PluginParameters::trim },
        { ParameterIds::attack, "Attack", 0.0f, 100.0f, 1.0f, 0.0f, "%", false, &PluginParameters::attack },
    };

    LayoutAndHandles result;

    for (const auto& definition : definitions)
    {
        auto parameter = MakeParameter (definition);
        // The raw pointer is taken before the unique_ptr moves into the layout; the object itself
        // does not move, so the handle stays valid.
        result.handles.*(definition.handle) = parameter.get();
        result.layout.add (std::move (parameter));
    }

    return result;
}

float PluginParameters::DecibelsToGain (float decibels) noexcept
{
    if (decibels <= minimumDecibels)
        return 0.0f;

    // For example, -6 dB gives 10^-0.3 ≈ 0.501, and +10 dB gives about 3.16.
    return std::pow (10.0f, decibels * 0.05f);
}

float PluginParameters::WetProportion (const juce::AudioParameterFloat& dryWetMix) noexcept
{
    const auto& range = dryWetMix.getNormalisableRange();
    const float snapped = range.snapToLegalValue (dryWetMix.get());
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (snapped));
}
