/*
 * Tests PlayerProcessor on its own through PlayerRig, PlayerState's JSON conversion, and the
 * player inside the full plugin through DryHost. Commands enter through ApplyCommand. The player
 * reports its state into a NotificationQueue, and those reports reach Reports only when the queue
 * is drained, so tests read them in order with TakeReports. Each rig fills every block with a
 * constant host input before the player processes it in place, so the output shows whether the
 * player passed, replaced or silenced that input.
 */
#include "RealtimeGuard.h"
#include "audio/PlayerProcessor.h"
#include "audio/PlayerStateJson.h"
#include "audio/RecordingCache.h"
#include "ir/IrTestSupport.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
/** Collects the player's reports. */
struct Reports final : NotificationQueue::Visitor
{
    // Appends each drained report in arrival order.
    void operator() (const PlayerState& state) override { states.push_back (state); }
    std::vector<PlayerState> states;
};

/** One player prepared as the audio graph prepares it, fed constant host input block by block. */
struct PlayerRig
{
    NotificationQueue queue { 400 };
    Reports reports;
    // Built with the queue, into which the player pushes its state reports.
    PlayerProcessor player { queue };
    int channels;
    int blockSize;
    float hostInput = 0.0f;

    PlayerRig (double sampleRate, int channelsToUse = 1, int blockSizeToUse = 512)
        : channels (channelsToUse)
        , blockSize (blockSizeToUse)
    {
        // Must be set before any Drain, or reports have nowhere to go.
        queue.SetVisitor (&reports);
        player.prepare (
            { sampleRate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (channels) });
        // Discards whatever preparing produced, so each test sees only the reports its own
        // commands cause.
        TakeReports();
    }

    void Command (const PlayerState& command) { player.ApplyCommand (command); }

    std::vector<PlayerState> TakeReports()
    {
        queue.Drain();
        // Hands over everything collected so far and leaves the list empty for the next call.
        return std::exchange (reports.states, {});
    }

    /** Runs `samples` samples; stops early after the block that reports `stopWhen`, if given. */
    juce::AudioBuffer<float> Run (int samples, std::function<bool (const PlayerState&)> stopWhen = {})
    {
        juce::AudioBuffer<float> output (channels, samples);
        output.clear();
        int done = 0;

        while (done < samples)
        {
            const int count = std::min (blockSize, samples - done);
            juce::dsp::AudioBlock<float> block (output.getArrayOfWritePointers(),
                                                static_cast<size_t> (channels), static_cast<size_t> (done),
                                                static_cast<size_t> (count));
            // The constant input is written first, so any sample still equal to hostInput after
            // process is host signal the player let through.
            block.fill (hostInput);
            player.process (juce::dsp::ProcessContextReplacing<float> (block));
            done += count;

            // Without a stop condition, reports stay in the queue until TakeReports drains them.
            if (stopWhen)
            {
                queue.Drain();
                // The list is not cleared between blocks, so a matching report collected before
                // this Run began also ends it after the first block.
                for (const auto& state : reports.states)
                    if (stopWhen (state))
                    {
                        // Keeps the existing samples and shortens the buffer to the blocks
                        // actually run. Its length is therefore a whole number of blocks, up to
                        // and including the one that reported.
                        output.setSize (channels, done, true);
                        return output;
                    }
            }
        }

        return output;
    }
};

PlayerState Play (PlayerResource resource, bool looping)
{
    return { resource, looping, true, pagePlayerGain };
}

PlayerState Stop (PlayerResource resource, bool looping)
{
    return { resource, looping, false, pagePlayerGain };
}

bool Stopped (const PlayerState& state)
{
    return !state.playing;
}

PlayerState FromJson (const char* text)
{
    // nlohmann's parse and get throw nlohmann::json::exception on bad text or a failed conversion,
    // which the rejection test below relies on.
    return nlohmann::json::parse (text).get<PlayerState>();
}
} // namespace

TEST (PlayerProcessor, SnarePlaysOnceForAboutOnePointSevenSecondsThenLetsTheHostThrough)
{
    PlayerRig rig (44100.0);
    rig.hostInput = 0.25f;
    rig.Command (Play (PlayerResource::snare, false));

    // A cap of five seconds. With 512-sample blocks, the measured length overshoots the real end
    // by at most one block, about 0.012 s.
    const auto played = rig.Run (5 * 44100, Stopped);
    const double seconds = played.getNumSamples() / 44100.0;
    EXPECT_GT (seconds, 1.68);
    EXPECT_LT (seconds, 1.78);
    EXPECT_GT (played.getMagnitude (0, 0, played.getNumSamples()), 0.1f) << "the snare is heard";
    EXPECT_EQ (rig.TakeReports().back(), Stop (PlayerResource::snare, false));

    // The block in which the recording ends is silent, not half host input; after it the host
    // input passes again.
    EXPECT_EQ (played.getMagnitude (0, played.getNumSamples() - rig.blockSize, rig.blockSize), 0.0f);
    const auto after = rig.Run (rig.blockSize);
    EXPECT_EQ (after.getMagnitude (0, 0, rig.blockSize), 0.25f);
    // With largest magnitude and minimum both at 0.25, every sample is exactly the host input.
    EXPECT_EQ (after.findMinMax (0, 0, rig.blockSize).getStart(), 0.25f);
}

TEST (PlayerProcessor, BothRecordingsLastAsLongAt48kHzAsAt44point1)
{
    // Each rig is reused for both recordings, with its reports cleared after every case.
    PlayerRig at44 (44100.0);
    PlayerRig at48 (48000.0);

    const struct
    {
        PlayerResource resource;
        double seconds;
    } cases[] = { { PlayerResource::snare, 1.72 }, { PlayerResource::voice, 8.34 } };

    for (const auto& c : cases)
    {
        const auto length44 = at44.player.GetSoundLength (c.resource);
        const auto length48 = at48.player.GetSoundLength (c.resource);
        EXPECT_NEAR (length44 / 44100.0, c.seconds, 0.06);
        EXPECT_NEAR (length48 / 48000.0, length44 / 44100.0, 0.001);

        // The same sound, not just the same length: resampling keeps its loudness.
        at44.Command (Play (c.resource, false));
        at48.Command (Play (c.resource, false));
        // 1024 samples of margin beyond the recording; the run stops at the block that reports the
        // stop.
        const auto sound44 = at44.Run (length44 + 1024, Stopped);
        const auto sound48 = at48.Run (length48 + 1024, Stopped);
        at44.TakeReports();
        at48.TakeReports();
        // RMS times the square root of the duration equals sqrt(sum of x squared / rate). Unlike
        // RMS alone, this does not depend on how many whole blocks each run happened to take.
        const auto rms44 = sound44.getRMSLevel (0, 0, sound44.getNumSamples())
                           * std::sqrt (sound44.getNumSamples() / 44100.0);
        const auto rms48 = sound48.getRMSLevel (0, 0, sound48.getNumSamples())
                           * std::sqrt (sound48.getNumSamples() / 48000.0);
        EXPECT_NEAR (rms48 / rms44, 1.0, 0.03);
    }
}

TEST (PlayerProcessor, PlayersAtOneRateShareOneDecodedCopyPlayedInEveryChannel)
{
    // Thirty-two instances at one rate must not each hold (and decode) both recordings.
    PlayerRig first (48000.0, 4);
    PlayerRig second (48000.0, 2);
    // The cache returns the same pointer for the same resource and rate, and a different one for
    // another rate.
    const auto shared = RecordingCache::Get (PlayerResource::voice, 48000.0);
    EXPECT_EQ (shared, RecordingCache::Get (PlayerResource::voice, 48000.0));
    EXPECT_NE (shared, RecordingCache::Get (PlayerResource::voice, 44100.0));
    // The decoded copy is mono, yet the player writes it into all four channels below.
    EXPECT_EQ (shared->getNumChannels(), 1);
    EXPECT_EQ (first.player.GetSoundLength (PlayerResource::voice), shared->getNumSamples());
    EXPECT_EQ (second.player.GetSoundLength (PlayerResource::voice), shared->getNumSamples());

    first.Command (Play (PlayerResource::voice, false));
    const auto played = first.Run (48000);
    EXPECT_GT (played.getMagnitude (0, 0, played.getNumSamples()), 0.1f);
    // Every channel must match channel 0 exactly.
    for (int channel = 1; channel < 4; ++channel)
        for (int n = 0; n < played.getNumSamples(); ++n)
            ASSERT_EQ (played.getSample (channel, n), played.getSample (0, n)) << "channel " << channel;
}

TEST (PlayerProcessor, LoopingVoiceRestartsAtItsFirstSampleWithoutAGap)
{
    PlayerRig rig (44100.0);
    const int length = rig.player.GetSoundLength (PlayerResource::voice);
    ASSERT_GT (length, 44100);
    rig.Command (Play (PlayerResource::voice, true));

    const auto output = rig.Run (2 * length + 5000);
    // Samples before this point are still under the first pass's fade-in and appear only once, so
    // the comparison starts after them.
    const int fadeIn = static_cast<int> (44100 * PlayerProcessor::fadeSeconds);

    // Once faded in, every loop is the same samples at the same places: the recording's first
    // sample follows its last directly, over both wraps.
    for (int n = fadeIn; n < length + 5000; ++n)
        ASSERT_EQ (output.getSample (0, n), output.getSample (0, n + length)) << "sample " << n;

    // Non-zero output around the first wrap: no silent gap where the end meets the start.
    EXPECT_GT (output.getMagnitude (0, length - 2000, 4000), 0.0f);
    // A looping sound never reports a stop.
    for (const auto& state : rig.TakeReports())
        EXPECT_TRUE (state.playing);
}

TEST (PlayerProcessor, AStopFadesOutLinearlyOverFiftyMilliseconds)
{
    // Two identical looping rigs. Only one is stopped, so the other gives the signal the fade is
    // measured against. With 480-sample blocks, the 2400-sample fade covers exactly five blocks.
    PlayerRig reference (48000.0, 1, 480);
    PlayerRig stopped (48000.0, 1, 480);
    reference.Command (Play (PlayerResource::voice, true));
    stopped.Command (Play (PlayerResource::voice, true));
    reference.Run (24000);
    stopped.Run (24000);
    stopped.TakeReports();

    stopped.Command (Stop (PlayerResource::voice, true));
    // The stop command itself reports nothing new. The only report is the play state drained here,
    // because the sound is still fading.
    EXPECT_EQ (stopped.TakeReports(), (std::vector<PlayerState> { Play (PlayerResource::voice, true) }))
        << "still playing while it fades";

    const auto playing = reference.Run (4800);
    const auto fading = stopped.Run (4800);
    constexpr int fade = 2400;

    int compared = 0;
    for (int k = 0; k < fade; ++k)
    {
        // Near-zero samples are skipped, since the ratio there would mostly measure rounding.
        if (std::abs (playing.getSample (0, k)) < 1.0e-3f)
            continue;
        // The fade has already started on the first sample: k = 0 gives 1 - 1/2400 ≈ 0.99958, and
        // k = 2399 gives 0.
        const float envelope = 1.0f - static_cast<float> (k + 1) / fade;
        ASSERT_NEAR (fading.getSample (0, k) / playing.getSample (0, k), envelope, 2.0e-3f) << "sample " << k;
        ++compared;
    }
    // At least a quarter of the fade must actually have been compared.
    EXPECT_GT (compared, fade / 4);
    EXPECT_EQ (fading.getMagnitude (0, fade, 4800 - fade), 0.0f);
    // Exactly one stop report once the fade has finished.
    EXPECT_EQ (stopped.TakeReports(), (std::vector<PlayerState> { Stop (PlayerResource::voice, true) }));
}

TEST (PlayerProcessor, APlayCommandStartsEitherRecordingFromSilence)
{
    // The first command after start-up names whichever recording the page shows; the one selected
    // before (the snare) is not playing, so nothing has to fade out first.
    for (const auto* text : { R"({"looping":true,"playing":true,"resource":"voice"})",
                              R"({"looping":true,"playing":true,"resource":"snare"})" })
    {
        PlayerRig rig (48000.0);
        const auto command = FromJson (text);
        rig.Command (command);
        // The command is reported back at once, unchanged.
        EXPECT_EQ (rig.TakeReports(), (std::vector<PlayerState> { command })) << text;
        EXPECT_GT (rig.Run (24000).getMagnitude (0, 0, 24000), 0.05f) << text;
        // Neither recording ends or reports within half a second.
        EXPECT_TRUE (rig.TakeReports().empty()) << text;
    }
}

TEST (PlayerProcessor, ChoosingTheOtherRecordingWhilePlayingFadesOutAndStopsOnIt)
{
    PlayerRig rig (48000.0, 1, 480);
    rig.Command (FromJson (R"({"looping":false,"playing":true,"resource":"snare"})"));
    rig.Run (9600);
    rig.TakeReports();

    rig.Command (FromJson (R"({"looping":false,"playing":true,"resource":"voice"})"));
    // Choosing the voice does not switch at once: the report still names the snare as playing.
    EXPECT_EQ (rig.TakeReports(), (std::vector<PlayerState> { Play (PlayerResource::snare, false) }))
        << "the snare still plays while it fades";

    const auto output = rig.Run (48000);
    EXPECT_GT (output.getMagnitude (0, 0, 480), 0.0f);
    // After the 2400-sample fade there is silence rather than the voice.
    EXPECT_EQ (output.getMagnitude (0, 2400, 48000 - 2400), 0.0f) << "the voice does not start by itself";
    // The final report names the newly chosen voice, stopped.
    EXPECT_EQ (rig.TakeReports(), (std::vector<PlayerState> { Stop (PlayerResource::voice, false) }));
}

TEST (PlayerProcessor, CommandsClampTheGainAndAResetStopsEverything)
{
    PlayerRig rig (44100.0);
    const struct
    {
        float asked;
        float applied;
    } cases[] = { { 5.0f, 2.0f }, { -1.0f, 0.0f }, { std::nanf (""), 0.0f }, { 0.3f, 0.3f } };

    for (const auto& c : cases)
    {
        rig.Command ({ PlayerResource::snare, false, true, c.asked });
        EXPECT_EQ (rig.TakeReports().back().gain, c.applied) << c.asked;
    }

    rig.player.reset();
    const auto reported = rig.TakeReports();
    // A reset reports the snare, stopped, at gain 1.
    EXPECT_EQ (reported.back(), (PlayerState { PlayerResource::snare, false, false, 1.0f }));
    EXPECT_EQ (rig.player.GetSoundLength (PlayerResource::snare), 0) << "a reset drops the sounds";
    EXPECT_EQ (rig.Run (512).getMagnitude (0, 0, 512), 0.0f) << "a play command before prepare is silent";
}

// Only the exact string "voice" selects the voice. Any other value, including "Voice", a number,
// null or an array, falls back to the snare. The JSON carries no gain, so every parsed state has
// 0.6.
TEST (PlayerStateJson, ReadsTheResourceLeniently)
{
    const struct
    {
        const char* text;
        PlayerState expected;
    } cases[] = {
        { R"({"looping":true,"playing":true,"resource":"voice"})",
          { PlayerResource::voice, true, true, 0.6f } },
        { R"({"looping":false,"playing":true,"resource":"snare"})",
          { PlayerResource::snare, false, true, 0.6f } },
        { R"({"looping":false,"playing":false,"resource":"Voice"})",
          { PlayerResource::snare, false, false, 0.6f } },
        { R"({"looping":false,"playing":true,"resource":"drums"})",
          { PlayerResource::snare, false, true, 0.6f } },
        { R"({"looping":false,"playing":true,"resource":1})", { PlayerResource::snare, false, true, 0.6f } },
        { R"({"looping":false,"playing":true,"resource":null})",
          { PlayerResource::snare, false, true, 0.6f } },
        { R"({"looping":false,"playing":true,"resource":["voice"]})",
          { PlayerResource::snare, false, true, 0.6f } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FromJson (c.text), c.expected) << c.text;
}

// The flags must be real booleans and all three keys must be present. The expected messages are
// fragments of nlohmann's exception text.
TEST (PlayerStateJson, RejectsMissingMembersAndNonBooleanFlags)
{
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        { R"({"looping":1,"playing":true,"resource":"voice"})", "type must be boolean, but is number" },
        { R"({"looping":false,"playing":"yes","resource":"voice"})", "type must be boolean, but is string" },
        { R"({"looping":false,"playing":true})", "key 'resource' not found" },
        { R"({"playing":true,"resource":"voice"})", "key 'looping' not found" },
        { R"(["voice"])", "cannot use at() with array" },
    };

    for (const auto& c : cases)
    {
        try
        {
            FromJson (c.text);
            ADD_FAILURE() << c.text << " was accepted";
        }
        catch (const nlohmann::json::exception& error)
        {
            EXPECT_NE (std::string (error.what()).find (c.message), std::string::npos) << error.what();
        }
    }
}

// dump with no indent gives compact text, nlohmann's default object keeps keys in sorted order,
// and the gain is not written.
TEST (PlayerStateJson, WritesCompactlyInAlphabeticalOrderWithoutTheGain)
{
    EXPECT_EQ (nlohmann::json (PlayerState { PlayerResource::voice, false, true, 1.5f }).dump(),
               R"({"looping":false,"playing":true,"resource":"voice"})");
    EXPECT_EQ (nlohmann::json (PlayerState {}).dump(),
               R"({"looping":false,"playing":false,"resource":"snare"})");
}

namespace
{
/** A stereo processor at 44.1 kHz, all dry, so the output is what the player leaves of the input. */
struct DryHost
{
    AudioPluginAudioProcessor processor;
    PluginCore& core = processor.GetCore();
    juce::MidiBuffer midi;
    static constexpr int blockSize = 441;

    DryHost()
    {
        processor.setRateAndBufferSizeDetails (44100.0, blockSize);
        processor.prepareToPlay (44100.0, blockSize);
        *core.parameters.dryWetMix = 0.0f;
        // Half a second of noise at construction, before any test measures anything.
        Process (Noise (22050, 1));
    }

    static juce::AudioBuffer<float> Noise (int samples, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (2, samples);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (channel, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        return buffer;
    }

    juce::AudioBuffer<float> Process (juce::AudioBuffer<float> buffer)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            // The view points into `buffer` at `start`, so processBlock changes `buffer` in place.
            // The last view is shorter if the length is not a multiple of 441.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start,
                                           std::min (blockSize, buffer.getNumSamples() - start));
            processor.processBlock (view, midi);
        }
        return buffer;
    }

    // Largest absolute sample difference between channel channelA of `a` and channel channelB of
    // `b`. Both buffers must be at least as long as `a`.
    static float Difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                             int channelA, int channelB)
    {
        float largest = 0.0f;
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i)));
        return largest;
    }
};
} // namespace

TEST (Player, ReplacesTheHostInputOnBothChannelsWhilePlayingAndReportsToTheController)
{
    DryHost host;
    int changes = 0;
    // A scoped connection, so the slot is disconnected when the test ends.
    const boost::signals2::scoped_connection connection =
        host.core.playerController.stateChanged.connect ([&] { ++changes; });

    const auto before = DryHost::Noise (4410, 2);
    EXPECT_LT (DryHost::Difference (host.Process (before), before, 0, 0), 1.0e-6f)
        << "not playing: input passes";

    host.core.playerController.Update (Play (PlayerResource::snare, false));
    const auto first = host.Process (DryHost::Noise (22050, 3));
    const auto second = DryHost::Noise (22050, 4);
    const auto playedOverSecond = host.Process (second);

    // Compares channel 0 with channel 1 of the same output.
    EXPECT_EQ (DryHost::Difference (first, first, 0, 1), 0.0f) << "the mono recording on both channels";
    EXPECT_GT (first.getMagnitude (0, 0, 22050), 0.05f);
    EXPECT_GT (DryHost::Difference (playedOverSecond, second, 0, 0), 0.1f) << "the host input is discarded";

    // The controller's state follows the audio reports only after a delay, so it is polled rather
    // than read at once.
    ASSERT_TRUE (
        IrTestSupport::PumpUntil ([&] { return host.core.playerController.GetState().playing; }, 2000));
    EXPECT_EQ (host.core.playerController.GetState(), Play (PlayerResource::snare, false));
    EXPECT_GT (changes, 0);

    // The snare ends within the next second; then the input passes again and the controller hears.
    host.Process (DryHost::Noise (44100, 5));
    const auto after = DryHost::Noise (4410, 6);
    EXPECT_LT (DryHost::Difference (host.Process (after), after, 1, 1), 1.0e-6f);
    ASSERT_TRUE (
        IrTestSupport::PumpUntil ([&] { return !host.core.playerController.GetState().playing; }, 2000));
}

TEST (Player, ProcessBlockNeitherAllocatesNorLocksWhileThePlayerPlays)
{
    DryHost host;
    auto buffer = DryHost::Noise (DryHost::blockSize, 7);
    auto& controller = host.core.playerController;

    const auto checked = [&] (int blocks)
    {
        // Records allocations and locks made on this thread while the check is in scope.
        const vessas::testing::ScopedRealtimeCheck check;
        for (int block = 0; block < blocks; ++block)
            host.processor.processBlock (buffer, host.midi);
        return check.GetViolations();
    };

    // Start, loop past the voice's end, stop with a fade, then a snare to its own end.
    controller.Update (Play (PlayerResource::voice, true));
    // 900 blocks of 441 samples is 9 s, longer than the voice's roughly 8.34 s, so the loop wraps.
    // Then 20 blocks (0.2 s) cover the 50 ms fade, and 200 blocks (2 s) cover the whole snare.
    EXPECT_EQ (checked (900), vessas::testing::RealtimeViolations {});
    controller.Update (Stop (PlayerResource::voice, true));
    EXPECT_EQ (checked (20), vessas::testing::RealtimeViolations {});
    controller.Update (Play (PlayerResource::snare, false));
    EXPECT_EQ (checked (200), vessas::testing::RealtimeViolations {});
}
