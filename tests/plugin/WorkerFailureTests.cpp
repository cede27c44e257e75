/*
 * Checks that when a worker job cannot allocate memory, the plugin ends the load or render in
 * progress and keeps playing the IR already in use. The fixture loads IR A of a user vessa into a
 * prepared processor, records every render the IR engine hands on, and keeps the render count and
 * spectrogram from that point. Each case arms a scoped allocation failure around one kind of job,
 * and the test loop then checks that everything settles with A still current and still convolved
 * as rendered.
 */
#include "plugin/AudioPluginAudioProcessor.h"

#include "RealtimeGuard.h"
#include "ir/IrTestSupport.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace IrTestSupport;
using LibraryTestSupport::TemporaryFolder;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** A prepared processor playing IR "A" (3 s stereo) of a user vessa that also holds "B". */
struct WorkerFailureTest : testing::Test
{
    void SetUp() override
    {
        // Without a guard that can make malloc fail, no case could provoke an allocation failure.
        if (!vessas::testing::RealtimeGuardWatchesMallocAndLocks())
            GTEST_SKIP() << "audio buffers come from malloc, which this build cannot make fail";

        for (const char* name : { "A", "B" })
        {
            // Three seconds at 48 kHz is 144000 samples per channel.
            juce::AudioBuffer<float> ir (2, static_cast<int> (3 * rate));
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < ir.getNumSamples(); ++i)
                    ir.setSample (channel, i,
                                  std::exp (-0.0005f * static_cast<float> (i))
                                      * (i % 3 == 0 ? 0.5f : -0.25f));
            ASSERT_TRUE (Folder (name).createDirectory());
            ASSERT_TRUE (WriteAudioFile (Folder (name).getChildFile ("centre.wav"), ir, rate));
        }

        // Added before A is loaded, so the recorder holds the render of A that the tests compare
        // against; TearDown removes it.
        core.irEngine.AddListener (&recorder);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        *core.parameters.dryWetMix = 100.0f;

        std::optional<bool> loaded;
        core.loadController.Load (Selection ("A"), [&] (bool success) { loaded = success; });
        // Keeps running audio blocks until the load has answered and nothing is settling or
        // rendering.
        ASSERT_TRUE (PumpUntil ([&] { return loaded.has_value() && Settled(); }));
        ASSERT_TRUE (*loaded);
        ASSERT_FALSE (recorder.renders.empty());
        // Every case must leave this count and this spectrogram unchanged.
        rendersBefore = recorder.renders.size();
        spectrogramBefore = core.visualiserController.GetRender();
    }

    void TearDown() override { core.irEngine.RemoveListener (&recorder); }

    juce::File Folder (const char* name) const
    {
        return userVessa.Get().getChildFile ("impulse_responses").getChildFile (name);
    }

    IrSelection Selection (const char* name) const
    {
        return LibraryTestSupport::UserIrSelection (userVessa.Get(), "Mine", name);
    }

    /** Runs the audio as a host would while asking whether everything has come to rest. */
    bool Settled()
    {
        // Each poll processes one silent block, so loops that wait on Settled also keep the audio
        // side running.
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        processor.processBlock (block, midi);
        return core.IsSettled() && !core.visualiserController.IsRendering();
    }

    /** The cache would refuse a record of many images before it allocates anything for them; the
        image case below is about the allocations behind that limit. */
    static PluginSettings ManyImagesAllowed()
    {
        PluginSettings settings;
        // 1 << 20 is 1048576, far above the 12000 images the web case lists.
        settings.downloadLimits.maximumImagesPerVessa = 1 << 20;
        // The discard port: a catalogue in force that refuses every download.
        settings.contentServers = ContentServers::AtOrigin ("http://127.0.0.1:9");
        return settings;
    }

    // Declared before the processor so the folders exist when it is constructed; core is bound
    // after processor for the same reason.
    TemporaryFolder vessasFolder, userVessa;
    AudioPluginAudioProcessor processor { vessasFolder.Get(), ManyImagesAllowed() };
    PluginCore& core = processor.GetCore();
    RenderRecorder recorder;
    juce::MidiBuffer midi;
    size_t rendersBefore = 0;
    Box<Spectrogram> spectrogramBefore;
};
} // namespace

TEST_F (WorkerFailureTest, AJobThatRunsOutOfMemoryEndsItsWorkAndTheIrInUseStays)
{
    // Every row makes one kind of worker job fail with std::bad_alloc: the pool would swallow it and
    // never report the job, so loading would never end. The IR in use must survive each.
    const struct
    {
        const char* name;
        std::function<void()> provoke;
    } cases[] = {
        { "reading an IR",
          [&]
          {
              // The load of B must report failure and the guard must have refused at least one
              // allocation while armed.
              const vessas::testing::ScopedAllocationFailure outOfMemory (1 << 20);
              std::optional<bool> loaded;
              core.loadController.Load (Selection ("B"), [&] (bool success) { loaded = success; });
              ASSERT_TRUE (PumpUntil ([&] { return loaded.has_value(); }));
              EXPECT_FALSE (*loaded);
              EXPECT_GT (outOfMemory.GetFailures(), 0);
          } },
        { "rendering after a parameter move",
          [&]
          {
              const vessas::testing::ScopedAllocationFailure outOfMemory (1 << 20);
              *core.parameters.predelay = 50.0f;
              ASSERT_TRUE (PumpUntil ([&] { return Settled(); }));
              EXPECT_GT (outOfMemory.GetFailures(), 0);
          } },
        { "drawing the spectrogram",
          [&]
          {
              // Hands the spectrogram the last successful render again while allocations are
              // limited.
              const auto& last = recorder.renders.back();
              const vessas::testing::ScopedAllocationFailure outOfMemory (64 << 10);
              core.visualiserController.RenderFinished (last.state, last.ir);
              ASSERT_TRUE (PumpUntil ([&] { return !core.visualiserController.IsRendering(); }));
              EXPECT_GT (outOfMemory.GetFailures(), 0);
          } },
        { "fetching a web vessa whose record lists a huge number of images",
          [&]
          {
              auto selection = Selection ("A");
              selection.vessa.vessaType = VessaType::web;
              selection.vessa.vessaId = "hostile";
              selection.vessa.origin = "http://127.0.0.1:9";
              for (int image = 0; image < 12000; ++image)
                  selection.vessa.images.push_back ({ "image-" + std::to_string (image), "path" });

              // Held back until the allocation limit is armed: the selection itself is large.
              std::vector<std::unique_ptr<BlockingJob>> blockers;
              // Fills every loading thread with a blocking job, waiting until each starts, so the
              // web load queues behind them and runs only once the limit is armed.
              for (int i = 0; i < core.loadingThreadPool.getNumThreads(); ++i)
              {
                  blockers.push_back (std::make_unique<BlockingJob>());
                  core.loadingThreadPool.addJob (blockers.back().get(), false);
                  blockers.back()->started.wait (-1);
              }

              std::optional<bool> loaded;
              core.loadController.Load (selection, [&] (bool success) { loaded = success; });
              // Armed after Load returns, so the large selection built above is in place before
              // allocations can fail.
              const vessas::testing::ScopedAllocationFailure outOfMemory (256 << 10);

              for (auto& blocker : blockers)
                  blocker->release.signal();

              ASSERT_TRUE (PumpUntil ([&] { return loaded.has_value(); }));
              EXPECT_FALSE (*loaded);
              EXPECT_GT (outOfMemory.GetFailures(), 0);
              // Drops the released blockers from the pool, passing 1000 as the wait for jobs to
              // stop.
              core.loadingThreadPool.removeAllJobs (false, 1000);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.provoke();
        ASSERT_TRUE (PumpUntil ([&] { return Settled(); })) << "loading never ended";

        EXPECT_EQ (core.loadController.GetCurrentIr(), std::optional<IrSelection> (Selection ("A")));
        EXPECT_EQ (core.loadController.GetLoadingIr(), std::nullopt);
        EXPECT_EQ (core.irController.GetState().irPath, Folder ("A").getFullPathName().toStdString());
        EXPECT_EQ (core.visualiserController.GetRender(), spectrogramBefore);

        // The audio engine still convolves with A as rendered: from silence, an impulse gives A back.
        core.audioGraph.Reset();
        const auto& playing = *recorder.renders.back().ir;
        EXPECT_EQ (recorder.renders.back().state.irPath, Folder ("A").getFullPathName().toStdString());
        // Predelay 0 in the last render means the response starts at sample 0, so output samples 0
        // and 99 must equal the IR's own.
        EXPECT_EQ (recorder.renders.back().state.predelay, 0.0f);
        juce::AudioBuffer<float> impulse (2, blockSize);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        processor.processBlock (impulse, midi);
        EXPECT_NEAR (impulse.getSample (0, 0), playing.getSample (0, 0), 1.0e-5f);
        EXPECT_NEAR (impulse.getSample (0, 99), playing.getSample (0, 99), 1.0e-5f);
        ASSERT_TRUE (PumpUntil ([&] { return Settled(); }));
    }

    // Failed renders never reach the recorder, so the count stays where SetUp left it.
    EXPECT_EQ (recorder.renders.size(), rendersBefore) << "no failed render reached the audio engine";
}
