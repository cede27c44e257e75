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

    // The page's knobs and a restored state move them on the message thread: handed over at once.
    Move (*parameters.reverbTime, 40.0f);
    Move (*parameters.resampler, 150.0f);
    Move (*parameters.predelay, 250.0f);
    Move (*parameters.trim, 25.0f);
    EXPECT_FALSE (core.parameterWatcher.HasPendingChange());
    state = core.irController.GetState();
    EXPECT_NEAR (state.reverbTime, 0.4f, 1e-6f);
    EXPECT_NEAR (state.resample, 150.0f, 1e-4f);
    EXPECT_NEAR (state.predelay, 250.0f, 1e-4f);
    EXPECT_NEAR (state.trim, 0.25f, 1e-6f);
    EXPECT_TRUE (core.irController.IsRenderPending()) << "a move starts the debounce";

    // The host may automate from any thread; the watcher's timer picks that up on the message thread.
    std::thread automation ([&] { Move (*parameters.attack, 100.0f); });
    automation.join();
    EXPECT_TRUE (core.parameterWatcher.HasPendingChange());

    ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return !core.parameterWatcher.HasPendingChange(); }));
    EXPECT_EQ (core.irController.GetState().attack, 1.0f);
}

TEST (ParameterWatcher, ListensOnTheAudioThreadWithoutAllocatingOrLocking)
{
    AudioPluginAudioProcessor processor;
    auto& core = processor.GetCore();

    // The framework notifies the listeners of every parameter the same way, taking its own locks;
    // the watcher listens only to the IR-shaping ones, so any difference is the watcher's.
    const auto violationsMoving = [] (juce::AudioParameterFloat& parameter, float plainValue)
    {
        vessas::testing::RealtimeViolations violations;
        std::thread audio (
            [&]
            {
                const vessas::testing::ScopedRealtimeCheck check;
                Move (parameter, plainValue);
                violations = check.GetViolations();
            });
        audio.join();
        return violations;
    };

    EXPECT_EQ (violationsMoving (*core.parameters.reverbTime, 40.0f),
               violationsMoving (*core.parameters.dryWetMix, 40.0f));
    EXPECT_TRUE (core.parameterWatcher.HasPendingChange()) << "left to the message thread";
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
