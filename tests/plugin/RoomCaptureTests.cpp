/*
 * Tests the room capture as the audio thread performs it: a processor and an identical twin that
 * never captures are fed the same noise block by block, so the twin shows what the plug-in would
 * have played. The tests check the fade out, the sweep on the chosen output, the return to normal
 * output, the cases in which Start refuses, each way a capture can end, the stopping of the
 * preview player, the absence of allocations and locks on the audio thread, and that capture
 * settings travel in the saved state while damaged ones are ignored.
 */
#include "RealtimeGuard.h"
#include "audio/CaptureSettingsJson.h"
#include "ir/IrTestSupport.h"
#include "plugin/AudioPluginAudioProcessor.h"
#include "plugin/SavedState.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** A processor prepared as a host prepares it, and a twin fed the same input that never captures:
    what the plug-in would have played. */
struct CaptureHost
{
    AudioPluginAudioProcessor processor;
    AudioPluginAudioProcessor twin;
    PluginCore& core = processor.GetCore();
    juce::MidiBuffer midi;
    juce::Random random { 3 };
    // The number of samples over which a capture fades its signals out and back in.
    int fadeSamples = static_cast<int> (CaptureProcessor::fadeSeconds * sampleRate);

    // Both processors are prepared alike and fed 0.25 s of the same input before any test starts,
    // so they begin from matching histories.
    CaptureHost()
    {
        for (auto* each : { &processor, &twin })
        {
            each->setRateAndBufferSizeDetails (sampleRate, blockSize);
            each->prepareToPlay (sampleRate, blockSize);
            // Dry, and quieter than unity: the sweep must ignore both.
            *each->GetCore().parameters.dryWetMix = 0.0f;
            *each->GetCore().parameters.outputGain = -20.0f;
        }
        Run (static_cast<int> (sampleRate * 0.25));
    }

    // Output channel 1 plays the sweep and input channel 0 records it; sweep and tail are short so
    // tests stay quick.
    static CaptureSettings ShortSweep()
    {
        CaptureSettings settings;
        settings.sweepSeconds = 1.0;
        settings.tailSeconds = 0.5;
        settings.levelDbfs = -6.0;
        settings.outputChannels = { 1 };
        settings.inputChannels = { 0 };
        return settings;
    }

    /** Feeds `samples` of noise to both in host blocks; answers what each played. */
    std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>
    Run (int samples, const std::function<void()>& eachBlock = {})
    {
        // Each block of uniform noise in ±0.3 is copied before processing, so both processors see
        // identical input; the last block is shorter when samples is not a multiple of blockSize.
        juce::AudioBuffer<float> played (2, samples), expected (2, samples);

        for (int start = 0; start < samples; start += blockSize)
        {
            const int length = std::min (blockSize, samples - start);
            juce::AudioBuffer<float> block (2, length);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < length; ++i)
                    block.setSample (channel, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
            auto twinBlock = block;

            processor.processBlock (block, midi);
            twin.processBlock (twinBlock, midi);

            for (int channel = 0; channel < 2; ++channel)
            {
                played.copyFrom (channel, start, block, channel, 0, length);
                expected.copyFrom (channel, start, twinBlock, channel, 0, length);
            }

            // eachBlock runs after every block, so a caller can act between blocks.
            if (eachBlock)
                eachBlock();
        }

        return { played, expected };
    }

    /** Runs the message loop until the controller leaves `phase`. */
    bool PumpWhile (CaptureController::Phase phase)
    {
        // Gives up, and returns false, after 20 s.
        return IrTestSupport::PumpUntil ([&] { return core.captureController.GetPhase() != phase; }, 20000);
    }
};

/** Whether the two agree, sample by sample, over [from, to). */
::testing::AssertionResult Agree (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                                  int from, int to)
{
    // Only a's channel count is walked, and samples may differ by at most 1e-6.
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = from; i < to; ++i)
            if (std::abs (a.getSample (channel, i) - b.getSample (channel, i)) > 1.0e-6f)
                return ::testing::AssertionFailure()
                       << "channel " << channel << " sample " << i << ": " << a.getSample (channel, i)
                       << " vs " << b.getSample (channel, i);
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (RoomCapture, PlaysOnlyTheSweepOnTheChosenOutputsAtItsOwnLevelThenResumes)
{
    CaptureHost host;
    const auto settings = CaptureHost::ShortSweep();
    ASSERT_EQ (host.core.captureController.Start (settings), "");

    const auto sweep = vessas::ExponentialSweep ({ settings.startHz, settings.endHz, settings.sweepSeconds,
                                                   sampleRate, settings.levelDbfs })
                           .MakeSamples();
    const int fade = host.fadeSamples;
    const int length = static_cast<int> (sweep.size()) + static_cast<int> (settings.tailSeconds * sampleRate);
    // total spans the fade out, the sweep and its tail, two blocks of slack and the fade back in;
    // the one block run past it must match the twin.
    const int total = fade + length + 2 * blockSize + fade;
    // Sample i of the fade must be the twin's output times (fade - i) / fade, so it is halved at i
    // = fade / 2 and nearly silent just before the sweep.
    const auto [played, expected] = host.Run (total + blockSize);

    // The plug-in's own signal fades out, linearly, before the sweep's first sample.
    for (int i = 0; i < fade; ++i)
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_NEAR (played.getSample (channel, i),
                         expected.getSample (channel, i) * static_cast<float> (fade - i)
                             / static_cast<float> (fade),
                         1.0e-6f)
                << i;

    // Then only the sweep, on the chosen output and at its own level; the other output is silent.
    for (int i = 0; i < length; ++i)
    {
        // Past the sweep's last sample the tail is silent on output 1 as well.
        const auto want = i < static_cast<int> (sweep.size()) ? sweep[static_cast<size_t> (i)] : 0.0f;
        // Output 0 must be exactly zero, not merely quiet, even though the twin plays on it.
        ASSERT_EQ (played.getSample (0, fade + i), 0.0f) << i;
        ASSERT_NEAR (played.getSample (1, fade + i), want, 1.0e-7f) << i;
    }

    // Back to what the plug-in plays without a capture, once the signal has faded in again.
    EXPECT_TRUE (Agree (played, expected, total, total + blockSize));
    // The capture must then leave capturing.
    EXPECT_TRUE (host.PumpWhile (CaptureController::Phase::capturing));
}

TEST (RoomCapture, IsRefusedWhileTheHostRendersOfflineOrForChannelsItLacks)
{
    CaptureHost host;
    auto settings = CaptureHost::ShortSweep();

    // The host is stereo, so three inputs and input 3 are both refused; so are an empty output
    // list and a 30 kHz end frequency at 48 kHz, while 20 kHz is then accepted.
    settings.inputChannels = { 0, 1, 2 };
    EXPECT_NE (host.core.captureController.Start (settings), "");
    settings.inputChannels = { 3 };
    EXPECT_NE (host.core.captureController.Start (settings), "");
    settings.inputChannels = { 0 };
    settings.outputChannels = {};
    EXPECT_NE (host.core.captureController.Start (settings), "");
    settings.outputChannels = { 0 };
    settings.endHz = 30000.0;
    EXPECT_NE (host.core.captureController.Start (settings), "");
    settings.endHz = 20000.0;

    // The refusal while offline names the cause in its message and leaves the phase at idle.
    host.processor.setNonRealtime (true);
    EXPECT_NE (host.core.captureController.Start (settings).find ("offline"), std::string::npos);
    EXPECT_EQ (host.core.captureController.GetPhase(), CaptureController::Phase::idle);

    // A host that turns to offline rendering while a capture runs ends it.
    host.processor.setNonRealtime (false);
    ASSERT_EQ (host.core.captureController.Start (settings), "");
    // 2048 samples into a capture the host turns to offline rendering for one block.
    host.Run (blockSize * 8);
    host.processor.setNonRealtime (true);
    host.Run (blockSize);
    EXPECT_TRUE (host.PumpWhile (CaptureController::Phase::capturing));
    // A capture interrupted like this ends failed and yields no result.
    EXPECT_EQ (host.core.captureController.GetPhase(), CaptureController::Phase::failed);
    EXPECT_EQ (host.core.captureController.GetResult(), nullptr);
}

TEST (RoomCapture, EveryWayOfStoppingKeepsNothingAndNormalProcessingResumes)
{
    // Each ending acts on a fresh host 0.3 s into a capture; release and layout change are applied
    // to the twin too, so both keep matching histories.
    const std::vector<std::pair<const char*, std::function<void (CaptureHost&)>>> endings {
        { "cancel",
          [] (CaptureHost& host)
          {
              host.core.captureController.Cancel();
          } },
        { "bypass",
          [] (CaptureHost& host)
          {
              juce::AudioBuffer<float> block (2, blockSize);
              block.clear();
              host.processor.processBlockBypassed (block, host.midi);
          } },
        { "release",
          [] (CaptureHost& host)
          {
              host.processor.releaseResources();
              host.processor.prepareToPlay (sampleRate, blockSize);
              host.twin.releaseResources();
              host.twin.prepareToPlay (sampleRate, blockSize);
          } },
        { "layout change",
          [] (CaptureHost& host)
          {
              for (auto* each : { &host.processor, &host.twin })
              {
                  each->releaseResources();
                  auto layout = each->getBusesLayout();
                  // Only the input bus becomes mono; the output bus keeps its layout.
                  layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
                  ASSERT_TRUE (each->setBusesLayout (layout));
                  each->prepareToPlay (sampleRate, blockSize);
              }
          } },
    };

    for (const auto& [name, end] : endings)
    {
        SCOPED_TRACE (name);
        CaptureHost host;
        ASSERT_EQ (host.core.captureController.Start (CaptureHost::ShortSweep()), "");
        host.Run (static_cast<int> (sampleRate * 0.3));
        end (host);
        // The wait is not asserted: a capture that has already ended returns at once, and the
        // checks below decide the outcome.
        IrTestSupport::PumpUntil (
            [&] { return host.core.captureController.GetPhase() != CaptureController::Phase::capturing; },
            2000);
        // The cancelled sweep and the plug-in's signal each fade over fadeSeconds.
        host.Run (4 * host.fadeSamples);
        host.Run (blockSize); // lets the bypassed twin's history clear as well
        // After four fades of settling, four blocks must match the twin sample for sample.
        const auto [played, expected] = host.Run (blockSize * 4);

        EXPECT_TRUE (Agree (played, expected, 0, played.getNumSamples()));
        EXPECT_NE (host.core.captureController.GetPhase(), CaptureController::Phase::capturing);
        EXPECT_NE (host.core.captureController.GetPhase(), CaptureController::Phase::analysing);
        // Every ending discards the capture, so no result is left.
        EXPECT_EQ (host.core.captureController.GetResult(), nullptr);
        // And a new capture can start at once.
        EXPECT_EQ (host.core.captureController.Start (CaptureHost::ShortSweep()), "");
    }
}

TEST (RoomCapture, StopsThePreviewPlayer)
{
    CaptureHost host;
    // Starts the preview player, processes one block, and waits until the player reports that it
    // is playing.
    host.core.playerController.Update ({ PlayerResource::voice, true, true, 0.6f });
    host.Run (blockSize);
    ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return host.core.playerController.GetState().playing; }));

    // Starting a capture must then stop the player.
    ASSERT_EQ (host.core.captureController.Start (CaptureHost::ShortSweep()), "");

    // The player fades out before it reports that it stopped.
    EXPECT_TRUE (IrTestSupport::PumpUntil (
        [&]
        {
            // A block is processed on every check, so the player's fade keeps running while the
            // test waits.
            host.Run (blockSize);
            return !host.core.playerController.GetState().playing;
        }));
}

TEST (RoomCapture, TheAudioThreadNeitherAllocatesNorLocksWhileCapturing)
{
    CaptureHost host;
    auto& controller = host.core.captureController;
    // Violations summed over every checked run of blocks.
    vessas::testing::RealtimeViolations violations;
    juce::AudioBuffer<float> block (2, blockSize);
    const auto process = [&] (int blocks)
    {
        // Only the processBlock calls inside this scope are checked; the controller calls made
        // between runs are outside it.
        const vessas::testing::ScopedRealtimeCheck check;
        for (int i = 0; i < blocks; ++i)
        {
            block.clear();
            // Each block is silent except for a single 0.5 impulse at its start.
            block.setSample (0, 0, 0.5f);
            host.processor.processBlock (block, host.midi);
        }
        const auto found = check.GetViolations();
        violations.allocations += found.allocations;
        violations.deallocations += found.deallocations;
        violations.locks += found.locks;
    };

    // A whole capture: taking the session, the fade, the sweep, the tail, the end and the fade back.
    ASSERT_EQ (controller.Start (CaptureHost::ShortSweep()), "");
    // 1.7 s is 318 blocks of 256, longer than the 1 s sweep and the 0.5 s tail together.
    process (static_cast<int> (1.7 * sampleRate) / blockSize);
    // A cancelled one, and one ended by a bypass.
    controller.Cancel();
    // The cancelled capture must return to idle before another may start.
    ASSERT_TRUE (
        IrTestSupport::PumpUntil ([&] { return controller.GetPhase() == CaptureController::Phase::idle; }));
    ASSERT_EQ (controller.Start (CaptureHost::ShortSweep()), "");
    process (40);
    // This time blocks follow straight after the cancel, so the fade out after a cancel is checked
    // on the audio thread as well.
    controller.Cancel();
    process (40);
    ASSERT_EQ (controller.Start (CaptureHost::ShortSweep()), "");
    process (10);
    {
        // The bypass gets its own check because processBlockBypassed is not called inside process.
        const vessas::testing::ScopedRealtimeCheck check;
        host.processor.processBlockBypassed (block, host.midi);
        EXPECT_EQ (check.GetViolations(), vessas::testing::RealtimeViolations {});
    }
    process (10);

    // There must be no allocation, deallocation or lock of any kind across all runs.
    EXPECT_EQ (violations, vessas::testing::RealtimeViolations {});
}

TEST (RoomCapture, SettingsTravelInTheSavedStateAndStatesWithoutThemStillLoad)
{
    AudioPluginAudioProcessor saved;
    auto custom = CaptureHost::ShortSweep();
    // Values unlike the defaults, so the round trip shows that they were actually stored.
    custom.sweepSeconds = 20.0;
    custom.inputChannels = { 1 };
    saved.GetCore().captureController.SetSettings (custom);
    *saved.GetCore().parameters.dryWetMix = 30.0f;
    juce::MemoryBlock chunk;
    saved.getStateInformation (chunk);

    AudioPluginAudioProcessor restored;
    restored.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    EXPECT_EQ (restored.GetCore().captureController.GetSettings(), custom);

    // A chunk from before capture settings, and one whose settings are damaged or out of range: the
    // parameters still load and the capture settings stay as they were.
    auto tooLoud = nlohmann::json (custom);
    // 12 dBFS is out of range, so this entry must be rejected although it is well formed.
    tooLoud["levelDbfs"] = 12.0;
    // No capture entry at all, a field of the wrong type, an out-of-range level, and an array in
    // place of an object.
    const std::vector<std::optional<nlohmann::json>> stored {
        std::nullopt,
        nlohmann::json { { "sweepSeconds", "long" } },
        tooLoud,
        nlohmann::json::array(),
    };
    for (const auto& capture : stored)
    {
        SCOPED_TRACE (capture.has_value() ? capture->dump() : "none");
        juce::MemoryBlock old;
        // Builds a chunk holding the saved processor's parameters with capture as its capture
        // entry, or with no entry for nullopt.
        SavedState::Write (saved.GetCore().parameterState, std::nullopt, old, capture);
        AudioPluginAudioProcessor reader;
        reader.setStateInformation (old.getData(), static_cast<int> (old.getSize()));
        // The fresh reader keeps its default capture settings, while Dry/Wet still comes back as
        // 30.
        EXPECT_EQ (reader.GetCore().captureController.GetSettings(), CaptureSettings {});
        EXPECT_FLOAT_EQ (reader.GetCore().parameters.dryWetMix->get(), 30.0f);
    }
}
