#include "plugin/AudioPluginAudioProcessor.h"

#include "RealtimeGuard.h"
#include "ir/IrTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
void Move (juce::AudioParameterFloat& parameter, float plainValue)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}
} // namespace

TEST (ParameterWatcher, HandsTheFiveIrValuesToTheControllerInTheStagesUnits)
{
    AudioPluginAudioProcessor processor;
    auto& core = processor.GetCore();
    auto& parameters = core.parameters;

    // Handed over at construction: the defaults.
    auto state = core.irController.GetState();
    EXPECT_EQ (state.reverbTime, 1.0f);
    EXPECT_EQ (state.resample, 100.0f);
    EXPECT_EQ (state.predelay, 0.0f);
    EXPECT_EQ (state.trim, 0.0f);
    EXPECT_EQ (state.attack, 0.0f);

    Move (*parameters.reverbTime, 40.0f);
    Move (*parameters.resampler, 150.0f);
    Move (*parameters.predelay, 250.0f);
    Move (*parameters.trim, 25.0f);
    EXPECT_TRUE (core.parameterWatcher.HasPendingChange());

    // The host may automate from any thread; the watcher picks it up on the message thread.
    std::thread automation ([&] { Move (*parameters.attack, 100.0f); });
    automation.join();

    ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return !core.parameterWatcher.HasPendingChange(); }));
    state = core.irController.GetState();
    EXPECT_NEAR (state.reverbTime, 0.4f, 1e-6f);
    EXPECT_NEAR (state.resample, 150.0f, 1e-4f);
    EXPECT_NEAR (state.predelay, 250.0f, 1e-4f);
    EXPECT_NEAR (state.trim, 0.25f, 1e-6f);
    EXPECT_EQ (state.attack, 1.0f);
    EXPECT_TRUE (core.irController.IsRenderPending()) << "a move starts the debounce";
}

TEST (ParameterWatcher, GivesTheAudioGraphPlainValuesWithoutAllocatingOrLocking)
{
    AudioPluginAudioProcessor processor;
    auto& core = processor.GetCore();
    Move (*core.parameters.dryWetMix, 25.0f);
    Move (*core.parameters.inputGain, -6.0f);
    Move (*core.parameters.outputGain, -100.0f);
    Move (*core.parameters.bass, 6.0f);

    AudioGraph::BlockValues values;
    vessas::testing::RealtimeViolations violations;
    std::thread audio (
        [&]
        {
            const vessas::testing::ScopedRealtimeCheck check;
            values = core.parameterWatcher.GetBlockValues();
            violations = check.GetViolations();
        });
    audio.join();

    EXPECT_EQ (violations, vessas::testing::RealtimeViolations {});
    EXPECT_NEAR (values.wetProportion, 0.25f, 1e-6f);
    EXPECT_NEAR (values.inputGain, 0.501187f, 1e-5f);
    EXPECT_EQ (values.outputGain, 0.0f) << "-100 dB silences";
    EXPECT_NEAR (values.bassGain, 1.995262f, 1e-5f);
    EXPECT_EQ (values.trebleGain, 1.0f);
}
