/*
 * Checks how IrController turns IR loads and changes of sample rate, block size and parameter
 * values into engine renders. A load renders at once, while the other changes arm a debounce that
 * renders once after the last change of a burst. Changes to values it already holds arm nothing,
 * and a load that cannot be read throws and keeps the earlier state. Each test gets a two-thread
 * pool, an engine on it, a controller on the engine, and a stereo IR written as two WAV files.
 * Settle pumps until no load or render is pending.
 */
#include "ir/IrController.h"
#include "ir/IrReader.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include "IrTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace IrTestSupport;
using Clock = std::chrono::steady_clock;

/** A controller with its own engine, and an IR (stereo, left and right files) in a temporary
    folder. */
class IrControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (irFolder.getFile().createDirectory());
        // The recorder and the counter are hooked up before anything can render, so the first
        // render and the first loadingChanged emission are both counted.
        engine.AddListener (&recorder);
        connection = engine.loadingChanged.connect ([this] { ++loadingChanges; });

        // Both channels are alike: each seventh sample is 0.5 and the rest are -0.2, all scaled by
        // exp(-0.002 i), which is about 0.008 at the last of the 2400 samples.
        juce::AudioBuffer<float> ir (2, 2400);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                ir.setSample (channel, i,
                              std::exp (-0.002f * static_cast<float> (i)) * (i % 7 == 0 ? 0.5f : -0.2f));

        // The load test expects this 44100 Hz rate, and a bit depth of 24, back from GetState.
        ASSERT_TRUE (WriteAudioFile (irFolder.getFile().getChildFile ("left.wav"), ir, 44100.0));
        ASSERT_TRUE (WriteAudioFile (irFolder.getFile().getChildFile ("right.wav"), ir, 44100.0));
    }

    void TearDown() override { engine.RemoveListener (&recorder); }

    // Left and right name files relative to the folder, and a true-stereo render of the pair has
    // four channels.
    IrFiles Files() const
    {
        return { irFolder.getFile(), ChannelFormat::stereo,
                 PositionMap { std::nullopt, std::string ("left.wav"), std::string ("right.wav") },
                 TargetFormat::trueStereo };
    }

    // A default IrParameterValues is what the controller starts with, so Predelay (0.0f) is no
    // change.
    static IrParameterValues Predelay (float milliseconds)
    {
        IrParameterValues values;
        values.predelay = milliseconds;
        return values;
    }

    bool Settle()
    {
        // The comma expression pumps 20 ms more and still yields true, so results already posted
        // reach the recorder before the test looks.
        return PumpUntil ([this] { return !engine.IsLoading() && !controller.IsRenderPending(); })
               && (Pump (20), true);
    }

    // Members are destroyed in reverse order, so the controller goes before the engine and the
    // engine before the pool its jobs run on; TearDown has removed the recorder by then.
    juce::TemporaryFile irFolder;
    juce::ThreadPool pool { 2 };
    IrEngine engine { pool };
    IrController controller { engine };
    RenderRecorder recorder;
    int loadingChanges = 0;
    boost::signals2::scoped_connection connection;
};
} // namespace

TEST_F (IrControllerTest, ABurstOfMovesRendersOnceAfterTheLastWithTheLastValue)
{
    controller.LoadIr (Files());
    EXPECT_TRUE (engine.IsLoading()); // a load renders at once, without the debounce
    EXPECT_FALSE (controller.IsRenderPending());
    ASSERT_TRUE (Settle());
    ASSERT_EQ (recorder.renders.size(), 1u);
    EXPECT_EQ (recorder.renders[0].state.irPath, irFolder.getFile().getFullPathName().toStdString());
    EXPECT_EQ (recorder.renders[0].ir->getNumChannels(), 4);

    Clock::time_point lastMove;

    for (int move = 1; move <= 10; ++move)
    {
        controller.SetParameterValues (Predelay (10.0f * static_cast<float> (move)));
        lastMove = Clock::now();
        Pump (3);
    }

    ASSERT_TRUE (PumpUntil ([&] { return recorder.renders.size() == 2; }));
    // Pumping 40 ms more shows that no third render follows.
    Pump (40);

    ASSERT_EQ (recorder.renders.size(), 2u);
    EXPECT_NEAR (recorder.renders[1].state.predelay, 100.0f, 1e-4f);
    // At least 11.5 ms after the last move shows that the wait restarts with each move rather than
    // running from the first.
    const auto delay = std::chrono::duration<double, std::milli> (recorder.renders[1].at - lastMove).count();
    EXPECT_GE (delay, 11.5);
}

// Each check follows its call at once, before the debounce runs out, and Settle lets that render
// finish before the next change.
TEST_F (IrControllerTest, OnlyANewSampleRateABlockSizeOrNewValuesArmTheDebounce)
{
    controller.SetSampleRate (8000.0);
    EXPECT_FALSE (controller.IsRenderPending());

    controller.SetSampleRate (48000.0);
    EXPECT_TRUE (controller.IsRenderPending());
    EXPECT_EQ (controller.GetState().engineSampleRate, 48000.0);
    ASSERT_TRUE (Settle());

    controller.SetSampleRate (48000.0);
    EXPECT_FALSE (controller.IsRenderPending());

    controller.SetInternalBlockSize (256);
    EXPECT_TRUE (controller.IsRenderPending());
    EXPECT_EQ (controller.GetState().internalBlockSize, 256);
    ASSERT_TRUE (Settle());

    controller.SetParameterValues (Predelay (0.0f));
    EXPECT_FALSE (controller.IsRenderPending()) << "the values it already holds";
    controller.SetParameterValues (Predelay (5.0f));
    EXPECT_TRUE (controller.IsRenderPending());
    EXPECT_EQ (controller.GetState().predelay, 5.0f);
}

// With nothing loaded, the debounce arms and runs out within 50 ms, yet the engine gets nothing to
// render.
TEST_F (IrControllerTest, BeforeAnyLoadChangesArmTheDebounceButRenderNothing)
{
    controller.SetParameterValues (Predelay (50.0f));
    EXPECT_TRUE (controller.IsRenderPending());

    Pump (50);
    EXPECT_FALSE (controller.IsRenderPending());
    EXPECT_EQ (loadingChanges, 0);
    EXPECT_TRUE (recorder.renders.empty());
}

// Each case damages one part of a good load; LoadIr must throw and keep the earlier load's path,
// base IR and target format.
TEST_F (IrControllerTest, LoadsTheFilesItIsGivenAndKeepsTheStateWhenTheyCannotBeRead)
{
    controller.LoadIr (Files());
    ASSERT_TRUE (Settle());
    const auto before = controller.GetState();
    EXPECT_EQ (before.irPath, irFolder.getFile().getFullPathName().toStdString());
    EXPECT_EQ (before.targetFormat, TargetFormat::trueStereo);
    EXPECT_EQ (before.irSampleRate, 44100.0);
    EXPECT_EQ (before.irBitDepth, 24.0);

    const struct
    {
        const char* name;
        std::function<void (IrFiles&)> damage;
    } cases[] = {
        { "missing file",
          [] (IrFiles& f)
          {
              f.positionMap.left = "absent.wav";
          } },
        { "file outside the IR folder",
          [] (IrFiles& f)
          {
              f.positionMap.right = "../other/right.wav";
          } },
        { "absolute file name",
          [] (IrFiles& f)
          {
              f.positionMap.right = "/etc/passwd";
          } },
        { "missing folder",
          [] (IrFiles& f)
          {
              f.directory = f.directory.getChildFile ("absent");
          } },
    };

    for (const auto& c : cases)
    {
        auto files = Files();
        c.damage (files);

        EXPECT_ANY_THROW (controller.LoadIr (files)) << c.name;

        const auto after = controller.GetState();
        EXPECT_EQ (after.irPath, before.irPath) << c.name;
        EXPECT_EQ (after.baseIr, before.baseIr) << c.name;
        EXPECT_EQ (after.targetFormat, before.targetFormat) << c.name;
    }

    // No failed load reached the engine.
    EXPECT_FALSE (engine.IsLoading());
    EXPECT_EQ (recorder.renders.size(), 1u);
}

TEST (IrControllerInProcessor, PrepareToPlayPassesOnANewHostRate)
{
    AudioPluginAudioProcessor processor;
    auto& controller = processor.GetCore().irController;

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (controller.GetState().engineSampleRate, 48000.0);
    EXPECT_TRUE (controller.IsRenderPending());
    // Waits for the debounce only, not for the engine's render.
    ASSERT_TRUE (PumpUntil ([&] { return !controller.IsRenderPending(); }));

    // Same rate and block size: nothing to render again. (A smaller block size would lower the
    // internal block size, which renders again too.)
    processor.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (controller.IsRenderPending());

    processor.prepareToPlay (96000.0, 512);
    EXPECT_EQ (controller.GetState().engineSampleRate, 96000.0);
    EXPECT_TRUE (controller.IsRenderPending());
}
