#include "ir/IrController.h"
#include "ir/IrReader.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include "IrTestSupport.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace IrTestSupport;
using Clock = std::chrono::steady_clock;

/** A controller on the parameters of a real processor, with its own engine, a web-vessa folder and
    a user vessa (stereo, left and right files) in temporary folders. */
class IrControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (webFolder.getFile().createDirectory());
        ASSERT_TRUE (userVessa.getFile().createDirectory());
        engine.AddListener (&recorder);
        connection = engine.loadingChanged.connect ([this] { ++loadingChanges; });

        juce::AudioBuffer<float> ir (2, 2400);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                ir.setSample (channel, i,
                              std::exp (-0.002f * static_cast<float> (i)) * (i % 7 == 0 ? 0.5f : -0.2f));

        for (const auto& folder :
             { UserIrFolder(), webFolder.getFile().getChildFile ("v-1/impulse-responses/ir-1") })
        {
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (WriteAudioFile (folder.getChildFile ("left.wav"), ir, 44100.0));
            ASSERT_TRUE (WriteAudioFile (folder.getChildFile ("right.wav"), ir, 44100.0));
        }
    }

    void TearDown() override { engine.RemoveListener (&recorder); }

    juce::File UserIrFolder() const
    {
        return userVessa.getFile().getChildFile ("impulse_responses").getChildFile ("Nave");
    }

    IrSelection UserSelection() const
    {
        IrSelection selection;
        selection.vessa.vessaType = VessaType::user;
        selection.vessa.title = "Hall";
        selection.vessa.pathAttribute = userVessa.getFile().getFullPathName().toStdString();
        selection.ir.channelFormat = ChannelFormat::stereo;
        selection.ir.positionMap =
            PositionMap { std::nullopt, std::string ("left.wav"), std::string ("right.wav") };
        selection.ir.relativePath = "impulse_responses/Nave";
        selection.targetFormat = TargetFormat::trueStereo;
        return selection;
    }

    IrSelection WebSelection() const
    {
        auto selection = UserSelection();
        selection.vessa.vessaType = VessaType::web;
        selection.vessa.vessaId = "v-1";
        selection.vessa.pathAttribute.reset();
        selection.ir.relativePath = "impulse-responses/ir-1";
        return selection;
    }

    void Move (juce::AudioParameterFloat& parameter, float plainValue)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    }

    bool Settle()
    {
        return PumpUntil ([this] { return !engine.IsLoading() && !controller.isTimerRunning(); })
               && (Pump (20), true);
    }

    juce::TemporaryFile webFolder, userVessa;
    AudioPluginAudioProcessor processor;
    PluginParameters& parameters = processor.GetCore().parameters;
    juce::ThreadPool pool { 2 };
    IrEngine engine { pool };
    IrController controller { engine, parameters, webFolder.getFile() };
    RenderRecorder recorder;
    int loadingChanges = 0;
    boost::signals2::scoped_connection connection;
};
} // namespace

TEST_F (IrControllerTest, FoldsTheFiveParametersIntoTheState)
{
    auto state = controller.GetState();
    EXPECT_EQ (state.reverbTime, 1.0f);
    EXPECT_EQ (state.resample, 100.0f);
    EXPECT_EQ (state.predelay, 0.0f);
    EXPECT_EQ (state.trim, 0.0f);
    EXPECT_EQ (state.attack, 0.0f);

    Move (*parameters.reverbTime, 40.0f);
    Move (*parameters.resampler, 150.0f);
    Move (*parameters.predelay, 250.0f);
    Move (*parameters.trim, 25.0f);
    Move (*parameters.attack, 100.0f);

    state = controller.GetState();
    EXPECT_NEAR (state.reverbTime, 0.4f, 1e-6f);
    EXPECT_NEAR (state.resample, 150.0f, 1e-4f);
    EXPECT_NEAR (state.predelay, 250.0f, 1e-4f);
    EXPECT_NEAR (state.trim, 0.25f, 1e-6f);
    EXPECT_EQ (state.attack, 1.0f);
}

TEST_F (IrControllerTest, ABurstOfMovesRendersOnceAfterTheLastWithTheLastValue)
{
    controller.LoadIr (UserSelection());
    EXPECT_TRUE (engine.IsLoading()); // a load renders at once, without the debounce
    EXPECT_FALSE (controller.isTimerRunning());
    ASSERT_TRUE (Settle());
    ASSERT_EQ (recorder.renders.size(), 1u);
    EXPECT_EQ (recorder.renders[0].state.irPath, UserIrFolder().getFullPathName().toStdString());
    EXPECT_EQ (recorder.renders[0].ir->getNumChannels(), 4);

    Clock::time_point lastMove;

    for (int move = 1; move <= 10; ++move)
    {
        Move (*parameters.predelay, 10.0f * static_cast<float> (move));
        lastMove = Clock::now();
        Pump (3);
    }

    ASSERT_TRUE (PumpUntil ([&] { return recorder.renders.size() == 2; }));
    Pump (40);

    ASSERT_EQ (recorder.renders.size(), 2u);
    EXPECT_NEAR (recorder.renders[1].state.predelay, 100.0f, 1e-4f);
    const auto delay = std::chrono::duration<double, std::milli> (recorder.renders[1].at - lastMove).count();
    EXPECT_GE (delay, 11.5);
}

TEST_F (IrControllerTest, OnlyANewSampleRateOrABlockSizeArmsTheTimer)
{
    controller.SetSampleRate (8000.0);
    EXPECT_FALSE (controller.isTimerRunning());

    controller.SetSampleRate (48000.0);
    EXPECT_TRUE (controller.isTimerRunning());
    EXPECT_EQ (controller.GetState().engineSampleRate, 48000.0);
    controller.stopTimer();

    controller.SetSampleRate (48000.0);
    EXPECT_FALSE (controller.isTimerRunning());

    controller.SetInternalBlockSize (256);
    EXPECT_TRUE (controller.isTimerRunning());
    EXPECT_EQ (controller.GetState().internalBlockSize, 256);
}

TEST_F (IrControllerTest, BeforeAnyLoadChangesArmTheTimerButRenderNothing)
{
    Move (*parameters.reverbTime, 50.0f);
    EXPECT_TRUE (controller.isTimerRunning());

    Pump (50);
    EXPECT_FALSE (controller.isTimerRunning());
    EXPECT_EQ (loadingChanges, 0);
    EXPECT_TRUE (recorder.renders.empty());
}

TEST_F (IrControllerTest, LoadsWebVessasFromTheCacheAndUserVessasFromTheirFolder)
{
    controller.LoadIr (WebSelection());
    ASSERT_TRUE (Settle());
    EXPECT_EQ (
        controller.GetState().irPath,
        webFolder.getFile().getChildFile ("v-1/impulse-responses/ir-1").getFullPathName().toStdString());
    EXPECT_EQ (controller.GetState().targetFormat, TargetFormat::trueStereo);
    EXPECT_EQ (controller.GetState().irSampleRate, 44100.0);
    EXPECT_EQ (controller.GetState().irBitDepth, 24.0);

    controller.LoadIr (UserSelection());
    ASSERT_TRUE (Settle());
    EXPECT_EQ (controller.GetState().irPath, UserIrFolder().getFullPathName().toStdString());
    EXPECT_EQ (recorder.renders.size(), 2u);
}

TEST_F (IrControllerTest, AFailedLoadLeavesTheStateUntouched)
{
    controller.LoadIr (UserSelection());
    ASSERT_TRUE (Settle());
    const auto before = controller.GetState();

    const struct
    {
        const char* name;
        std::function<void (IrSelection&)> damage;
    } cases[] = {
        { "user vessa without a folder",
          [] (IrSelection& s)
          {
              s.vessa.pathAttribute.reset();
          } },
        { "user vessa with a relative folder",
          [] (IrSelection& s)
          {
              s.vessa.pathAttribute = "relative/folder";
          } },
        { "web vessa without an id",
          [] (IrSelection& s)
          {
              s.vessa.vessaType = VessaType::web;
              s.vessa.vessaId.reset();
          } },
        { "web vessa id climbing out of the cache",
          [] (IrSelection& s)
          {
              s.vessa.vessaType = VessaType::web;
              s.vessa.vessaId = "..";
          } },
        { "web vessa id naming a subfolder",
          [] (IrSelection& s)
          {
              s.vessa.vessaType = VessaType::web;
              s.vessa.vessaId = "v-1/impulse-responses";
          } },
        { "IR folder climbing out of the vessa",
          [] (IrSelection& s)
          {
              s.ir.relativePath = "../../etc";
          } },
        { "absolute IR folder",
          [] (IrSelection& s)
          {
              s.ir.relativePath = "/etc";
          } },
        { "no channel format",
          [] (IrSelection& s)
          {
              s.ir.channelFormat.reset();
          } },
        { "no position map",
          [] (IrSelection& s)
          {
              s.ir.positionMap.reset();
          } },
        { "missing file",
          [] (IrSelection& s)
          {
              s.ir.positionMap->left = "absent.wav";
          } },
        { "file outside the IR folder",
          [] (IrSelection& s)
          {
              s.ir.positionMap->right = "../../Nave/right.wav";
          } },
    };

    for (const auto& c : cases)
    {
        auto selection = UserSelection();
        c.damage (selection);

        EXPECT_ANY_THROW (controller.LoadIr (selection)) << c.name;

        const auto after = controller.GetState();
        EXPECT_EQ (after.irPath, before.irPath) << c.name;
        EXPECT_EQ (after.baseIr, before.baseIr) << c.name;
        EXPECT_EQ (after.targetFormat, before.targetFormat) << c.name;
    }

    EXPECT_FALSE (engine.IsLoading());
}

TEST_F (IrControllerTest, AMoveOnTheAudioThreadNeitherAllocatesNorLocksAndStillRenders)
{
    controller.LoadIr (UserSelection());
    ASSERT_TRUE (Settle());
    // The host's automation sets the value itself; the listener only hears about it.
    auto& predelay = static_cast<juce::AudioProcessorParameter&> (*parameters.predelay);
    predelay.setValue (parameters.predelay->convertTo0to1 (120.0f));

    int allocations = -1, locks = -1;
    std::thread audio (
        [&]
        {
            const vessas::testing::ScopedRealtimeCheck check;
            controller.parameterValueChanged (7, predelay.getValue());
            allocations = check.GetViolations().allocations;
            locks = check.GetViolations().locks;
        });
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_FALSE (controller.isTimerRunning());

    ASSERT_TRUE (PumpUntil ([&] { return recorder.renders.size() == 2; }, 2000));
    EXPECT_NEAR (recorder.renders[1].state.predelay, 120.0f, 1e-4f);
}

TEST (IrControllerInProcessor, PrepareToPlayPassesOnANewHostRate)
{
    AudioPluginAudioProcessor processor;
    auto& controller = processor.GetCore().irController;

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (controller.GetState().engineSampleRate, 48000.0);
    EXPECT_TRUE (controller.isTimerRunning());
    controller.stopTimer();

    processor.prepareToPlay (48000.0, 256);
    EXPECT_FALSE (controller.isTimerRunning());

    processor.prepareToPlay (96000.0, 256);
    EXPECT_EQ (controller.GetState().engineSampleRate, 96000.0);
    EXPECT_TRUE (controller.isTimerRunning());
}
