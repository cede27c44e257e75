/*
 * Tests IrEngine, which renders an IrGraphState into a final IR in stages (four for a stereo
 * state) on a shared juce::ThreadPool. It reruns only the stages whose inputs changed, keeps the
 * newest request over older ones, and hands one result box to every listener on the message
 * thread. EngineFixture owns a pool with the given number of threads, the engine on it, a
 * recording listener and a count of loadingChanged emissions. Several tests park a BlockingJob on
 * a one-thread pool so that requests queue behind it, then release it to see which job runs.
 */
#include "ir/IrEngine.h"

#include "IrTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace IrTestSupport;

// A stereo state at 48 kHz with a block of 256. The samples are a sine of 0.01 rad per sample
// divided by 1 + i/100 in integer division, so samples 0 to 99 are full size and samples 100 to
// 199 are halved.
IrGraphState State (const std::string& irPath, int length = 4800, double irRate = 48000.0)
{
    juce::AudioBuffer<float> ir (2, length);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            ir.setSample (channel, i,
                          std::sin (0.01f * static_cast<float> (i)) / static_cast<float> (1 + i / 100));

    IrGraphState state;
    state.targetFormat = TargetFormat::stereo;
    state.irPath = irPath;
    state.baseIr = MakeBox<juce::AudioBuffer<float>> (std::move (ir));
    state.irSampleRate = irRate;
    state.engineSampleRate = 48000.0;
    state.internalBlockSize = 256;
    state.reverbTime = 1.0f;
    state.resample = 100.0f;
    return state;
}

// With onlyRunning set, only jobs a worker has started are counted.
int CountJobsNamed (const juce::ThreadPool& pool, const juce::String& name, bool onlyRunning = false)
{
    int count = 0;

    for (const auto& job : pool.getNamesOfAllJobs (onlyRunning))
        count += job == name ? 1 : 0;

    return count;
}

/** An engine with a listener and a count of its loadingChanged emissions. */
struct EngineFixture
{
    explicit EngineFixture (int threads)
        : pool (threads)
    {
        engine.AddListener (&recorder);
        connection = engine.loadingChanged.connect ([this] { ++loadingChanges; });
    }

    // The members then go in reverse order, so the engine is destroyed before its pool.
    ~EngineFixture() { engine.RemoveListener (&recorder); }

    bool Settle()
    {
        // Also waits for the pool to empty, so dropped or cancelled jobs have ended before the
        // test counts stages.
        return PumpUntil ([this] { return !engine.IsLoading() && pool.getNumJobs() == 0; })
               && (Pump (20), true);
    }

    juce::ThreadPool pool;
    IrEngine engine { pool };
    RenderRecorder recorder;
    int loadingChanges = 0;
    boost::signals2::scoped_connection connection;
};
} // namespace

// An IrGraphState with no base IR is ignored outright, and loading never toggles.
TEST (IrEngine, AnEmptyBaseIrQueuesNothing)
{
    EngineFixture f (1);
    f.engine.RenderState (IrGraphState());
    Pump (30);

    EXPECT_FALSE (f.engine.IsLoading());
    EXPECT_EQ (f.loadingChanges, 0);
    EXPECT_EQ (f.engine.GetStagesRun(), 0);
    EXPECT_TRUE (f.recorder.renders.empty());
}

TEST (IrEngine, RerunsOnlyTheStagesWhoseInputsChanged)
{
    EngineFixture f (2);
    RenderRecorder second;
    std::vector<int> order;
    f.recorder.onRender = [&]
    {
        order.push_back (1);
    };
    second.onRender = [&]
    {
        order.push_back (2);
    };
    f.engine.AddListener (&second);

    auto state = State ("/ir/a");
    f.engine.RenderState (state);
    EXPECT_TRUE (f.engine.IsLoading());
    ASSERT_TRUE (f.Settle());
    ASSERT_EQ (f.recorder.renders.size(), 1u);
    // The full render runs four stages, and loadingChanged fires once on and once off.
    EXPECT_EQ (f.engine.GetStagesRun(), 4);
    EXPECT_EQ (f.loadingChanges, 2);
    EXPECT_TRUE (f.recorder.renders[0].onMessageThread);
    EXPECT_EQ (order, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (second.renders[0].ir, f.recorder.renders[0].ir); // one box for every listener
    const auto fullLength = f.recorder.renders[0].ir->getNumSamples();

    // Only the predelay stage reruns (4 to 5). 10 ms at 48 kHz is 480 samples, and the IR is
    // expected to grow by 479.
    state.predelay = 10.0f;
    f.engine.RenderState (state);
    ASSERT_TRUE (f.Settle());
    ASSERT_EQ (f.recorder.renders.size(), 2u);
    EXPECT_EQ (f.engine.GetStagesRun(), 5);
    EXPECT_EQ (f.recorder.renders[1].ir->getNumSamples(), fullLength + 479);
    EXPECT_EQ (f.recorder.renders[1].state.predelay, 10.0f);

    // Changing resample reruns two stages (5 to 7).
    state.resample = 80.0f;
    f.engine.RenderState (state);
    ASSERT_TRUE (f.Settle());
    EXPECT_EQ (f.engine.GetStagesRun(), 7);

    // The same state again, even with freshly read samples of the same IR, reports nothing new.
    state.baseIr = State ("/ir/a").baseIr;
    // A new box with equal samples runs no stage and delivers no render, yet loading still
    // toggles: eight changes for four requests.
    f.engine.RenderState (state);
    ASSERT_TRUE (f.Settle());
    EXPECT_EQ (f.recorder.renders.size(), 3u);
    EXPECT_EQ (f.engine.GetStagesRun(), 7);
    EXPECT_EQ (f.loadingChanges, 8);

    f.engine.RemoveListener (&second);
}

// B is queued or running when A is asked for again. The last render delivered must be A's, with
// the very box of the first render.
TEST (IrEngine, GoingBackBeforeAnotherRenderFinishedEndsOnTheStateGoneBackTo)
{
    // One worker: the render of B runs while A is asked for again, and finishes first.
    EngineFixture f (1);
    auto a = State ("/ir/a", 48000 * 4);
    f.engine.RenderState (a);
    ASSERT_TRUE (f.Settle());
    ASSERT_EQ (f.recorder.renders.size(), 1u);

    auto b = a;
    b.predelay = 100.0f;
    const auto stagesBefore = f.engine.GetStagesRun();
    f.engine.RenderState (b);
    ASSERT_TRUE (
        PumpUntil ([&] { return f.pool.getNumJobs() > 0 && f.engine.GetStagesRun() >= stagesBefore; }));
    f.engine.RenderState (a); // A's final IR is cached: nothing to render, but it must be heard
    ASSERT_TRUE (f.Settle());

    ASSERT_FALSE (f.recorder.renders.empty());
    EXPECT_EQ (f.recorder.renders.back().state.predelay, 0.0f);
    EXPECT_EQ (f.recorder.renders.back().ir, f.recorder.renders[0].ir);
}

TEST (IrEngine, AnUnknownTargetFormatRendersTheBaseStageOnly)
{
    EngineFixture f (1);
    auto state = State ("/ir/unknown", 4800);
    // A value outside the enum means only the base stage runs, and the 4800 samples come through
    // unchanged.
    state.targetFormat = static_cast<TargetFormat> (9);
    state.reverbTime = 0.0f; // would leave a single sample if the reverb-time stage ran

    f.engine.RenderState (state);
    ASSERT_TRUE (f.Settle());

    ASSERT_EQ (f.recorder.renders.size(), 1u);
    EXPECT_EQ (f.engine.GetStagesRun(), 1);
    EXPECT_EQ (f.recorder.renders[0].ir->getNumSamples(), 4800);
}

TEST (IrEngine, RunsTheNewestRequestFirstAndDropsTheOlder)
{
    EngineFixture f (1);
    // The pool deletes the blocker when it finishes. While it runs, the single worker is taken and
    // both requests wait as jobs.
    auto* blocker = new BlockingJob();
    f.pool.addJob (blocker, true);
    ASSERT_TRUE (blocker->started.wait (5000));

    f.engine.RenderState (State ("/ir/older"));
    f.engine.RenderState (State ("/ir/newer"));
    EXPECT_EQ (CountJobsNamed (f.pool, "ir_engine_job"), 2);
    EXPECT_TRUE (f.engine.IsLoading());

    blocker->release.signal();
    ASSERT_TRUE (f.Settle());

    ASSERT_EQ (f.recorder.renders.size(), 1u);
    EXPECT_EQ (f.recorder.renders[0].state.irPath, "/ir/newer");
    EXPECT_EQ (f.engine.GetStagesRun(), 4); // the older job never started
    EXPECT_FALSE (f.engine.IsLoading());
}

TEST (IrEngine, ANewerResultCancelsAnOlderRunningJob)
{
    EngineFixture f (2);

    // Long enough that its windowed-sinc base stage is still running when the short one finishes.
    f.engine.RenderState (State ("/ir/long", 48000 * 8, 44100.0));
    // Waits until the long job, eight seconds resampled from 44100 Hz, is running on one worker,
    // so that the short job runs on the other.
    ASSERT_TRUE (PumpUntil ([&] { return CountJobsNamed (f.pool, "ir_engine_job", true) == 1; }));

    f.engine.RenderState (State ("/ir/short", 480));
    ASSERT_TRUE (f.Settle());

    ASSERT_EQ (f.recorder.renders.size(), 1u);
    EXPECT_EQ (f.recorder.renders[0].state.irPath, "/ir/short");
    // The long job stopped after its first stage instead of running all four.
    EXPECT_EQ (f.engine.GetStagesRun(), 5);
}

TEST (IrEngine, FlushesTheQueueOnTheThirteenthUnconsumedRequest)
{
    EngineFixture f (1);
    auto* blocker = new BlockingJob();
    f.pool.addJob (blocker, true);
    ASSERT_TRUE (blocker->started.wait (5000));

    for (int request = 1; request <= 12; ++request)
        f.engine.RenderState (State ("/ir/" + std::to_string (request)));

    // Twelve unconsumed requests all stay queued behind the blocker.
    EXPECT_EQ (CountJobsNamed (f.pool, "ir_engine_job"), 12);

    // The thirteenth request drops the twelve engine jobs and queues only itself.
    f.engine.RenderState (State ("/ir/13"));
    EXPECT_EQ (CountJobsNamed (f.pool, "ir_engine_job"), 1);
    EXPECT_EQ (CountJobsNamed (f.pool, "blocker"), 1); // other work in the pool is left alone
    EXPECT_TRUE (f.engine.IsLoading());

    blocker->release.signal();
    ASSERT_TRUE (f.Settle());
    ASSERT_EQ (f.recorder.renders.size(), 1u);
    EXPECT_EQ (f.recorder.renders[0].state.irPath, "/ir/13");
    EXPECT_EQ (f.engine.GetStagesRun(), 4);
}

TEST (IrEngine, IsLoadingFromTheFirstRequestUntilTheLastResultIsConsumed)
{
    EngineFixture f (1);
    std::vector<bool> loadingSeen;
    // Records IsLoading at each emission, so the test sees it turn on and back off with nothing in
    // between.
    boost::signals2::scoped_connection watch =
        f.engine.loadingChanged.connect ([&] { loadingSeen.push_back (f.engine.IsLoading()); });

    auto* blocker = new BlockingJob();
    f.pool.addJob (blocker, true);
    ASSERT_TRUE (blocker->started.wait (5000));

    EXPECT_FALSE (f.engine.IsLoading());
    f.engine.RenderState (State ("/ir/a"));
    EXPECT_TRUE (f.engine.IsLoading());
    Pump (20);
    EXPECT_TRUE (f.engine.IsLoading()); // queued behind the blocker, not consumed

    blocker->release.signal();
    ASSERT_TRUE (f.Settle());
    EXPECT_FALSE (f.engine.IsLoading());
    EXPECT_EQ (loadingSeen.size(), 2u);
    EXPECT_FALSE (loadingSeen.back());
}

// The engine goes out of scope with its result posted but not delivered. The later pump must
// deliver nothing to a listener of an engine that is gone.
TEST (IrEngine, ResultsPostedBeforeTheEngineIsDestroyedAreDroppedSafely)
{
    RenderRecorder recorder;
    juce::ThreadPool pool (1);
    {
        IrEngine engine (pool);
        engine.AddListener (&recorder);
        engine.RenderState (State ("/ir/short", 480));

        // Let the job finish and post its result, without delivering anything yet.
        for (int wait = 0; wait < 500 && pool.getNumJobs() > 0; ++wait)
            juce::Thread::sleep (10);
        // The loop above sleeps rather than pumping, so the posted result is not delivered inside
        // the scope.
        ASSERT_EQ (pool.getNumJobs(), 0);
        EXPECT_TRUE (engine.IsLoading()) << "made, but not yet consumed";
    }

    Pump (50);
    EXPECT_TRUE (recorder.renders.empty());
}

// The scope is left while the job runs. The pool is empty right after the destructor, and the pump
// then lets anything the job posted be handled with no engine left.
TEST (IrEngine, DestroyingTheEngineStopsAndWaitsForItsRunningJob)
{
    juce::ThreadPool pool (1);
    {
        IrEngine engine (pool);
        engine.RenderState (State ("/ir/long", 48000 * 4, 44100.0));
        ASSERT_TRUE (PumpUntil ([&] { return CountJobsNamed (pool, "ir_engine_job", true) == 1; }));
    }

    EXPECT_EQ (pool.getNumJobs(), 0);
    Pump (50);
}
