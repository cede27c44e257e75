#include "RealtimeGuard.h"
#include "convolution/ConvolutionEngine.h"
#include "tests/convolution/ConvolutionReference.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace
{
using namespace vessas;
using namespace vessas::testing;

constexpr int blockSize = 128;

/** Pumps the message loop (the test thread plays the message thread) until the condition holds. */
template <typename Condition>
bool PumpUntil (Condition&& condition, int timeoutMs = 30000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

struct LoadingRecorder : ConvolutionEngineListener
{
    explicit LoadingRecorder (ConvolutionEngine& e)
        : engine (e)
    {
        engine.AddListener (this);
    }
    ~LoadingRecorder() override { engine.RemoveListener (this); }
    void OnLoadingChanged() override { seen.push_back (engine.IsLoading()); }

    ConvolutionEngine& engine;
    std::vector<bool> seen;
};

/** A mono IR: `gain` at sample 0, silence up to `length`. Under DC input a convolver with it
    outputs exactly `gain`, so the output traces the transition's gain ramps. */
void LoadImpulse (ConvolutionEngine& engine, float gain, int length, bool sameIr)
{
    juce::AudioBuffer<float> ir (1, length);
    ir.clear();
    ir.setSample (0, 0, gain);
    engine.LoadIR (juce::dsp::AudioBlock<const float> (ir),
                   Convolver::ConvolverSpec { { 0 }, { 0 }, sameIr, {} });
}

void LoadAndWait (ConvolutionEngine& engine, float gain, int length, bool sameIr)
{
    LoadImpulse (engine, gain, length, sameIr);
    ASSERT_TRUE (PumpUntil ([&] { return !engine.IsLoading(); }));
}

/** Processes `samples` of DC 1.0 in host blocks and returns the output. */
std::vector<float> ProcessDc (ConvolutionEngine& engine, int samples, int channels = 1)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (int done = 0; done < samples; done += blockSize)
    {
        const int len = std::min (blockSize, samples - done);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, blockSize);

        auto block = juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, static_cast<size_t> (len));
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + len);
    }

    return out;
}

juce::dsp::ProcessSpec Spec (juce::uint32 channels = 1)
{
    return { 48000.0, static_cast<juce::uint32> (blockSize), channels };
}

/** First index from which every sample equals `value` (within rounding), or -1. */
int SettlesAt (const std::vector<float>& out, float value)
{
    int index = static_cast<int> (out.size());

    while (index > 0 && std::abs (out[static_cast<std::size_t> (index - 1)] - value) < 3.0e-6f)
        --index;

    return index == static_cast<int> (out.size()) ? -1 : index;
}

TEST (ConvolutionEngine, TransitionsLastAsLongAsTheIrAndItsKindRequire)
{
    // Old IR gives +1, new IR -1: a crossfade passes linearly from +1 to -1 and lands on -1 at its
    // last sample; a fade-out reaches exactly 0, then the fade-in lands on -1.
    const struct
    {
        bool sameIr;
        int length, crossfade, fadeOut, fadeIn;
    } cases[] = {
        { true, 96000, 13440, 0, 0 },      // 2 s re-render: ceil(96000 * 0.14)
        { true, 24000, 4800, 0, 0 },       // 0.5 s: at least the short fade
        { true, 475200, 66528, 0, 0 },     // 9.9 s: ceil(475200 * 0.14), below the long fade
        { true, 480000, 0, 19200, 19200 }, // 10 s: never crossfades
        { false, 96000, 0, 19200, 19200 }, // another IR
    };

    for (const auto& c : cases)
    {
        juce::ThreadPool pool (1);
        ConvolutionEngine engine (pool);
        engine.prepare (Spec());
        LoadAndWait (engine, 1.0f, 1, false);
        ASSERT_NEAR (ProcessDc (engine, blockSize)[0], 1.0f, 3.0e-6f) << "the first IR takes effect at once";

        LoadAndWait (engine, -1.0f, c.length, c.sameIr);
        const auto out = ProcessDc (engine, 2 * 19200 + 70000);

        if (c.crossfade > 0)
        {
            EXPECT_EQ (SettlesAt (out, -1.0f), c.crossfade - 1) << c.length;
            EXPECT_NEAR (out[0], 1.0f - 2.0f / static_cast<float> (c.crossfade), 1.0e-5f) << c.length;
        }
        else
        {
            const auto silentFrom =
                std::find_if (out.begin(), out.end(), [] (float s) { return s == 0.0f; }) - out.begin();
            EXPECT_EQ (silentFrom, c.fadeOut - 1) << c.length;
            EXPECT_NEAR (out[static_cast<std::size_t> (c.fadeOut)], -1.0f / static_cast<float> (c.fadeIn),
                         1.0e-6f);
            EXPECT_EQ (SettlesAt (out, -1.0f), c.fadeOut + c.fadeIn - 1) << c.length;
        }
    }
}

TEST (ConvolutionEngine, ThreeDeliveriesDuringOneTransitionFadeInOnlyTheNewest)
{
    juce::ThreadPool pool (1);
    ConvolutionEngine engine (pool);
    engine.prepare (Spec());
    LoadAndWait (engine, 1.0f, 1, false);
    ProcessDc (engine, blockSize);

    LoadAndWait (engine, -1.0f, 1, false); // becomes next: the transition starts
    auto out = ProcessDc (engine, blockSize);
    LoadAndWait (engine, 0.25f, 1, false); // queued
    LoadAndWait (engine, 0.5f, 1, false);  // replaces the queued one
    const auto rest = ProcessDc (engine, 4 * 19200 + 1000);
    out.insert (out.end(), rest.begin(), rest.end());

    EXPECT_EQ (out[19199], 0.0f);
    EXPECT_NEAR (out[38399], -1.0f, 1.0e-6f) << "the first delivery completes its fade-in";
    EXPECT_EQ (out[38399 + 19200], 0.0f) << "then fades out";
    EXPECT_EQ (SettlesAt (out, 0.5f), 4 * 19200 - 1) << "and the newest fades in";

    // The replaced convolver never sounded: after the second fade-out only the newest's ramp plays
    // (the ramp accumulates its step in single precision, hence the tolerance).
    for (std::size_t i = 3 * 19200; i < 4 * 19200; ++i)
        ASSERT_NEAR (out[i], 0.5f * static_cast<float> (i - 3 * 19200 + 1) / 19200.0f, 1.0e-4f) << i;
}

TEST (ConvolutionEngine, ResetDuringATransitionKeepsOnlyTheNewestAtFullGain)
{
    juce::ThreadPool pool (1);
    ConvolutionEngine engine (pool);
    engine.prepare (Spec());
    LoadAndWait (engine, 1.0f, 1, false);
    ProcessDc (engine, blockSize);
    LoadAndWait (engine, -1.0f, 1, false);
    ProcessDc (engine, blockSize);
    LoadAndWait (engine, 0.5f, 1, false);
    ProcessDc (engine, blockSize); // received as queued

    engine.reset();

    for (const float s : ProcessDc (engine, 50000))
        ASSERT_NEAR (s, 0.5f, 1.0e-6f);
}

TEST (ConvolutionEngine, DiscardConvolversPassesAudioThroughUntilTheNextIr)
{
    juce::ThreadPool pool (1);
    ConvolutionEngine engine (pool);
    engine.prepare (Spec());
    LoadAndWait (engine, 0.5f, 1, false);
    EXPECT_NEAR (ProcessDc (engine, blockSize)[5], 0.5f, 1.0e-6f);

    engine.DiscardConvolvers();
    EXPECT_NEAR (ProcessDc (engine, blockSize)[5], 1.0f, 3.0e-6f);

    LoadAndWait (engine, 0.25f, 1, false);
    EXPECT_NEAR (ProcessDc (engine, blockSize)[5], 0.25f, 1.0e-6f)
        << "the next IR again takes effect at once";
}

TEST (ConvolutionEngine, LoadIrBeforePrepareChangesNothingAndTellsNoOne)
{
    juce::ThreadPool pool (1);
    ConvolutionEngine engine (pool);
    LoadingRecorder recorder (engine);
    LoadImpulse (engine, 0.5f, 100, false);
    EXPECT_FALSE (engine.IsLoading());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (recorder.seen.empty());

    engine.prepare (Spec());
    juce::Thread::sleep (50);
    EXPECT_NEAR (ProcessDc (engine, blockSize)[0], 1.0f, 3.0e-6f);
}

/** Holds the pool's only thread until released, ignoring requests to exit. */
struct BlockerJob : juce::ThreadPoolJob
{
    BlockerJob()
        : juce::ThreadPoolJob ("blocker")
    {
    }
    JobStatus runJob() override
    {
        started.signal();
        release.wait (10000);
        return jobHasFinished;
    }

    juce::WaitableEvent started, release;
};

TEST (ConvolutionEngine, TwoQuickLoadsReportLoadingTwiceAndEndOnce)
{
    juce::ThreadPool pool (1);
    ConvolutionEngine engine (pool);
    engine.prepare (Spec());
    LoadingRecorder recorder (engine);

    BlockerJob blocker;
    pool.addJob (&blocker, false);
    blocker.started.wait (5000);

    LoadImpulse (engine, -1.0f, 1, false); // its job waits behind the blocker and is dropped next
    LoadImpulse (engine, 0.5f, 1, false);
    blocker.release.signal();

    ASSERT_TRUE (PumpUntil ([&] { return recorder.seen.size() >= 3; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (recorder.seen, (std::vector<bool> { true, true, false }));
    EXPECT_NEAR (ProcessDc (engine, blockSize)[0], 0.5f, 1.0e-6f) << "only the second IR was delivered";
    pool.removeAllJobs (true, 5000);
}

TEST (ConvolutionEngine, DestroyingWithAJobPendingIsSafeAndNoListenerCallOutlivesIt)
{
    juce::ThreadPool pool (1);

    struct Counter : ConvolutionEngineListener
    {
        void OnLoadingChanged() override { ++calls; }
        int calls = 0;
    };

    for (int round = 0; round < 3; ++round)
    {
        Counter counter;
        auto engine = std::make_unique<ConvolutionEngine> (pool);
        engine->prepare (Spec (2));
        engine->AddListener (&counter);
        juce::AudioBuffer<float> ir (2, 200000);
        ir.clear();
        engine->LoadIR (juce::dsp::AudioBlock<const float> (ir),
                        Convolver::ConvolverSpec { { 0, 1 }, { 0, 1 }, false, {} });
        // On one round the job finishes and posts its listener call before the engine goes; on the
        // others the engine goes while the job is still building.
        if (round == 1)
            while (engine->IsLoading())
                juce::Thread::sleep (1);
        engine->RemoveListener (&counter);
        engine.reset();

        // A posted call that reached the destroyed engine would touch freed memory (the sanitizer
        // build sees it).
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (counter.calls, 1) << "only the synchronous call from LoadIR";
    }
}

TEST (ConvolutionEngine, FailedBuildEndsLoadingAndKeepsThePreviousIr)
{
    juce::ThreadPool pool (1);
    ConvolutionEngine engine (pool);
    engine.prepare (Spec());
    LoadAndWait (engine, 0.5f, 1, false);

    juce::AudioBuffer<float> ir (1, 10);
    ir.clear();
    // A routing that does not match the IR's channel count cannot be built.
    engine.LoadIR (juce::dsp::AudioBlock<const float> (ir),
                   Convolver::ConvolverSpec { { 0, 1 }, { 0, 1 }, false, {} });
    ASSERT_TRUE (PumpUntil ([&] { return !engine.IsLoading(); }));
    EXPECT_NEAR (ProcessDc (engine, blockSize)[0], 0.5f, 1.0e-6f);
}

TEST (RealtimeSafety, TheGuardSeesAllocationsAndLocksOnItsOwnThreadOnly)
{
    std::mutex mutex;
    std::unique_ptr<int> fromOtherThread;
    std::atomic<bool> go { false }, done { false };
    std::thread other (
        [&]
        {
            while (!go.load())
                std::this_thread::yield();
            fromOtherThread = std::make_unique<int> (2);
            done = true;
        });

    RealtimeViolations seen;
    {
        ScopedRealtimeCheck check;
        go = true;
        while (!done.load())
            std::this_thread::yield();
        EXPECT_EQ (check.GetViolations(), RealtimeViolations {}) << "another thread's allocation is not ours";

        // Direct calls: a new-expression paired with its delete may be elided by the compiler.
        void* memory = ::operator new (16);
        ::operator delete (memory);
        {
            const std::lock_guard<std::mutex> lock (mutex);
        }
        seen = check.GetViolations();
    }
    other.join();

    EXPECT_GE (seen.allocations, 1);
    EXPECT_GE (seen.deallocations, 1);
    if (RealtimeGuardWatchesMallocAndLocks())
    {
        EXPECT_EQ (seen.locks, 1);
    }
}

TEST (RealtimeSafety, ConvolverProcessAndResetNeitherAllocateNorLock)
{
    const int length = 96000;
    std::vector<std::vector<float>> ir;
    std::vector<const float*> pointers;
    for (unsigned ch = 0; ch < 4; ++ch)
        ir.push_back (RandomSignal (static_cast<std::size_t> (length), ch));
    for (auto& c : ir)
        pointers.push_back (c.data());

    Convolver convolver (
        juce::dsp::AudioBlock<const float> (pointers.data(), 4, static_cast<size_t> (length)),
        juce::dsp::ProcessSpec { 48000.0, 64, 2 },
        Convolver::ConvolverSpec { { 0, 0, 1, 1 }, { 0, 1, 0, 1 }, 0, {} });
    juce::AudioBuffer<float> host (2, 4096);
    const auto noise = RandomSignal (4096, 9u);

    ScopedRealtimeCheck check;

    for (const int size : { 1, 17, 63, 64, 1000, 4096 })
    {
        for (int repeat = 0; repeat < 40; ++repeat)
        {
            host.copyFrom (0, 0, noise.data(), size);
            host.copyFrom (1, 0, noise.data(), size);
            auto block = juce::dsp::AudioBlock<float> (host).getSubBlock (0, static_cast<size_t> (size));
            convolver.Process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    }

    convolver.Reset();
    EXPECT_EQ (check.GetViolations(), RealtimeViolations {});
}

TEST (RealtimeSafety, EngineProcessNeitherAllocatesNorLocksThroughLoadsAndTransitions)
{
    juce::ThreadPool pool (2);
    ConvolutionEngine engine (pool);
    engine.prepare (Spec (2));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    RealtimeViolations violations;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            const auto noise = RandomSignal (blockSize, 3u);
            ScopedRealtimeCheck check;

            while (!stop.load())
            {
                buffer.copyFrom (0, 0, noise.data(), blockSize);
                buffer.copyFrom (1, 0, noise.data(), blockSize);
                juce::dsp::AudioBlock<float> block (buffer);
                engine.process (juce::dsp::ProcessContextReplacing<float> (block));
                blocks.fetch_add (1);
            }

            violations = check.GetViolations();
        });

    // Crossfades, fade-out-then-in, queued replacements, all while the audio thread runs.
    const struct
    {
        int length;
        bool sameIr;
    } loads[] = { { 4800, false },  { 24000, true }, { 48000, true }, { 500, false },
                  { 30000, false }, { 2000, true },  { 100, false } };

    for (const auto& load : loads)
    {
        juce::AudioBuffer<float> ir (2, load.length);
        ir.clear();
        ir.setSample (0, 0, 0.5f);
        ir.setSample (1, load.length - 1, 0.25f);
        engine.LoadIR (juce::dsp::AudioBlock<const float> (ir),
                       Convolver::ConvolverSpec { { 0, 1 }, { 0, 1 }, load.sameIr, {} });
        ASSERT_TRUE (PumpUntil ([&] { return !engine.IsLoading(); }));
        const int target = blocks.load() + 60;
        ASSERT_TRUE (PumpUntil ([&] { return blocks.load() >= target; }));
    }

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 400);
    EXPECT_EQ (violations, RealtimeViolations {});
}

TEST (RealtimeSafety, ProcessRunsWhileLoadIrHoldsTheLoadLock)
{
    // OnLoadingChanged is called from inside LoadIR, with the load lock held. An audio callback made
    // at that moment must complete: the process path never touches the lock.
    juce::ThreadPool pool (1);
    ConvolutionEngine engine (pool);
    engine.prepare (Spec());
    LoadAndWait (engine, 0.5f, 1000, false);
    LoadImpulse (engine, -1.0f, 1, false); // leave a delivery pending for the call below
    ASSERT_TRUE (PumpUntil ([&] { return !engine.IsLoading(); }));

    struct AudioCallbackDuringLoad : ConvolutionEngineListener
    {
        explicit AudioCallbackDuringLoad (ConvolutionEngine& e)
            : engine (e)
        {
        }
        void OnLoadingChanged() override
        {
            if (!engine.IsLoading() || ran)
                return;

            ran = true;
            auto audio =
                std::async (std::launch::async, [this] { return ProcessDc (engine, 20 * blockSize); });
            completed = audio.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
            if (!completed)
                std::abort(); // the audio thread is stuck on the lock held here
        }

        ConvolutionEngine& engine;
        bool ran = false, completed = false;
    } listener (engine);

    engine.AddListener (&listener);
    LoadImpulse (engine, 0.25f, 1, false);
    engine.RemoveListener (&listener);
    EXPECT_TRUE (listener.ran);
    EXPECT_TRUE (listener.completed);
    ASSERT_TRUE (PumpUntil ([&] { return !engine.IsLoading(); }));
}

} // namespace

TEST (ConvolutionEngine, AResetTakesTheNewestConvolverWithoutATransitionAfterIt)
{
    juce::ThreadPool pool (1);
    ConvolutionEngine engine (pool);
    engine.prepare (Spec());
    LoadAndWait (engine, 1.0f, 1, false);
    ProcessDc (engine, blockSize);

    // Waiting in the hand-over when the host resets: it must become current at full level, not
    // start a fade that the reset's gains would leave half done.
    LoadAndWait (engine, 0.5f, 1, false);
    engine.reset();
    const auto out = ProcessDc (engine, 4 * blockSize);
    EXPECT_NEAR (out.front(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (out.back(), 0.5f, 1.0e-6f);
    EXPECT_TRUE (engine.IsSettled());
}

TEST (ConvolutionCommandQueue, HoldsOnlyTheNewestConvolverAndHandsReplacedOnesBack)
{
    struct Receiver final : ConvolutionCommandQueue::Visitor
    {
        void ReceiveConvolver (std::unique_ptr<Convolver> convolver) noexcept override
        {
            received.push_back (std::move (convolver));
        }
        std::vector<std::unique_ptr<Convolver>> received;
    } receiver;

    const auto make = [] (int length)
    {
        juce::AudioBuffer<float> ir (1, length);
        ir.clear();
        return std::make_unique<Convolver> (juce::dsp::AudioBlock<const float> (ir), Spec(),
                                            Convolver::ConvolverSpec { { 0 }, { 0 }, false, {} });
    };

    // However long the audio thread does not drain (a bypassed plug-in), one convolver waits.
    ConvolutionCommandQueue queue (receiver);
    EXPECT_EQ (queue.Push (make (10)), nullptr);
    const auto replaced = queue.Push (make (20));
    ASSERT_NE (replaced, nullptr);
    EXPECT_EQ (replaced->GetIrLength(), 10);
    EXPECT_EQ (queue.Push (make (30))->GetIrLength(), 20);
    EXPECT_FALSE (queue.IsEmpty());

    queue.Drain();
    ASSERT_EQ (receiver.received.size(), 1u);
    EXPECT_EQ (receiver.received[0]->GetIrLength(), 30);
    EXPECT_TRUE (queue.IsEmpty());
    queue.Drain();
    EXPECT_EQ (receiver.received.size(), 1u);
}
