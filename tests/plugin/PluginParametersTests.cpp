/*
 * Checks the plug-in's ten float parameters as a host sees them: their order, ids, names, labels,
 * ranges and defaults, the skewed gain ranges, the clamping of host values outside 0..1, and the
 * two static helpers that turn decibels into gain and Dry/Wet into a wet proportion. Each test
 * builds its own processor, so a value set in one test never reaches another.
 */
#include "plugin/AudioPluginAudioProcessor.h"
#include "plugin/PluginParameters.h"

#include <gtest/gtest.h>

namespace
{
// One row of the host-facing table: start, end and defaultValue are in plain units such as dB or
// %, not normalised.
struct Expected
{
    const char* id;
    const char* name;
    float start;
    float end;
    float defaultValue;
    const char* label;
    bool automatable;
};

// The host sees the parameters in exactly this order; hosts store values by id in projects.
const Expected expectedParameters[] = {
    { "dry_wet_mix_parameter", "Dry/Wet", 0.0f, 100.0f, 50.0f, "%", true },
    { "input_gain_parameter", "Input", -100.0f, 10.0f, 0.0f, "dB", true },
    { "output_gain_parameter", "Output", -100.0f, 10.0f, 0.0f, "dB", true },
    { "bass_parameter", "Bass", -6.0f, 6.0f, 0.0f, "dB", true },
    { "treble_parameter", "Treble", -6.0f, 6.0f, 0.0f, "dB", true },
    { "reverb_time_parameter", "Reverb Time", 0.0f, 100.0f, 100.0f, "%", false },
    { "resampler_parameter", "Resample", 50.0f, 150.0f, 100.0f, "%", false },
    { "predelay_parameter", "Predelay", 0.0f, 500.0f, 0.0f, "ms", false },
    { "trim_parameter", "Trim", 0.0f, 100.0f, 0.0f, "%", false },
    { "attack_parameter", "Attack", 0.0f, 100.0f, 0.0f, "%", false },
};
} // namespace

TEST (PluginParameters, MatchTheHostFacingTableInOrder)
{
    AudioPluginAudioProcessor processor;
    const auto& hostParameters = processor.getParameters();
    const auto handles = processor.GetCore().parameters.All();

    // The count is fixed at 10 so that adding or removing a parameter fails here before the loop
    // below can read past the table.
    ASSERT_EQ (hostParameters.size(), 10);

    for (int index = 0; index < 10; ++index)
    {
        const auto& expected = expectedParameters[index];
        SCOPED_TRACE (expected.id);

        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (hostParameters[index]);
        ASSERT_NE (parameter, nullptr);
        // The host's list and the core's All() must hand out the very same objects in the same
        // order, so host automation and the audio code act on one value.
        EXPECT_EQ (parameter, handles[static_cast<size_t> (index)]);
        EXPECT_EQ (parameter->paramID, expected.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // 100 is the longest name the host asks for, and every expected name is shorter, so none
        // is truncated.
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getLabel(), expected.label);
        EXPECT_EQ (parameter->isAutomatable(), expected.automatable);
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->range.start, expected.start);
        EXPECT_EQ (parameter->range.end, expected.end);
        EXPECT_EQ (parameter->range.interval, 0.0f);
        EXPECT_FALSE (parameter->range.symmetricSkew);
        EXPECT_EQ (parameter->get(), expected.defaultValue);
        // Through the base class the default comes back normalised to 0..1; converting it back
        // must give the plain default, for example 50 for Dry/Wet.
        const auto& asHostParameter = static_cast<const juce::AudioProcessorParameter&> (*parameter);
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (asHostParameter.getDefaultValue()),
                         expected.defaultValue);
    }
}

TEST (PluginParameters, GainRangesPutMinusSixDecibelsAtMidTravel)
{
    AudioPluginAudioProcessor processor;
    const auto& parameters = processor.GetCore().parameters;

    for (auto* gain : { parameters.inputGain, parameters.outputGain })
    {
        // JUCE maps v to ((v + 100) / 110) ^ skew on this range; -6 dB gives 94 / 110 ≈ 0.8545,
        // and 0.8545 ^ 4.40974 ≈ 0.5, so that skew puts -6 dB at mid travel.
        EXPECT_NEAR (gain->convertTo0to1 (-6.0f), 0.5f, 1.0e-6f);
        EXPECT_EQ (gain->convertTo0to1 (-100.0f), 0.0f);
        EXPECT_EQ (gain->convertTo0to1 (10.0f), 1.0f);
        EXPECT_NEAR (gain->range.skew, 4.40974f, 1.0e-4f);
    }
}

TEST (PluginParameters, HostValuesOutsideTheRangeAreClamped)
{
    AudioPluginAudioProcessor processor;
    auto* bass = processor.GetCore().parameters.bass;

    // Normalised values above 1 or below 0 land on the range ends, here +6 and -6 dB.
    bass->setValueNotifyingHost (1.5f);
    EXPECT_EQ (bass->get(), 6.0f);
    bass->setValueNotifyingHost (-0.5f);
    EXPECT_EQ (bass->get(), -6.0f);
}

TEST (PluginParameters, DecibelsToGain)
{
    // -100 dB and anything below it give exactly 0 gain, while just above, at -99.9 dB, the usual
    // 10^(dB / 20) holds and gives about 1.0116e-5.
    const struct
    {
        float decibels;
        float gain;
        float tolerance;
    } cases[] = {
        { -100.0f, 0.0f, 0.0f }, { -120.0f, 0.0f, 0.0f },       { -99.9f, 1.0116e-5f, 1.0e-8f },
        { 0.0f, 1.0f, 0.0f },    { -6.0f, 0.501187f, 1.0e-6f }, { 10.0f, 3.162278f, 1.0e-5f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (PluginParameters::DecibelsToGain (c.decibels), c.gain, c.tolerance)
            << c.decibels << " dB";
}

TEST (PluginParameters, WetProportionFollowsDryWet)
{
    AudioPluginAudioProcessor processor;
    auto& dryWet = *processor.GetCore().parameters.dryWetMix;

    for (const float percent : { 0.0f, 25.0f, 50.0f, 100.0f })
    {
        // Assignment sets the plain value, so WetProportion sees 25 for 25% and must answer 0.25.
        dryWet = percent;
        EXPECT_FLOAT_EQ (PluginParameters::WetProportion (dryWet), percent / 100.0f);
    }
}
