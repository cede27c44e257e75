#pragma once

#include "foundation/Box.h"
#include "ir/BaseIrProcessor.h"
#include "ir/IrGraph.h"
#include "ir/IrGraphState.h"
#include "ir/ResamplerProcessor.h"
#include "ir/ReverbTimeProcessor.h"
#include "ir/TimeProcessor.h"

#include <boost/signals2/signal.hpp>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

/** Renders IrGraphStates into impulse responses on a thread pool and hands finished IRs to its
    listeners.

    Each stage's output is memoised by the values it depends on, so a parameter change re-runs only
    the stages at and after the first one whose inputs changed (a predelay change runs the time
    stage alone). Requests can arrive faster than renders finish: the newest job is run first, a
    job whose result is reported cancels every older one still pending, and after more than 12
    requests without a finished render the queue is flushed. A render whose result is the one last
    reported reports nothing.

    Threads: RenderState from the message thread or the loading worker (it may wait up to 200 ms
    when it flushes); jobs on the pool; loadingChanged and RenderFinished always on the message
    thread, posted there even when the request came from it. Add and remove listeners and connect to
    loadingChanged on the message thread. Never touches the audio thread.

        engine.AddListener (&audioEngine);
        engine.RenderState (state); // later, on the message thread: audioEngine.RenderFinished (state, ir) */
class IrEngine
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A finished IR for `state`. The box is shared by every listener and may be kept. */
        virtual void RenderFinished (IrGraphState state, Box<juce::AudioBuffer<float>> renderedIr) = 0;
    };

    class Job;

    explicit IrEngine (juce::ThreadPool& pool);
    /** Removes this engine's jobs from the pool and waits for running ones. */
    ~IrEngine();

    IrEngine (const IrEngine&) = delete;
    IrEngine& operator= (const IrEngine&) = delete;

    /** Queues a render of `state`. A state whose base IR has no samples is ignored. */
    void RenderState (const IrGraphState& state);

    /** True from the first queued render until the last pending one's result has been consumed. */
    bool IsLoading() const noexcept { return loading.load(); }

    /** Listeners are called in the order they were added. */
    void AddListener (Listener* listener);
    void RemoveListener (Listener* listener);

    /** How many stage processors have run so far: a diagnostic for tests and benchmarks. */
    int GetStagesRun() const noexcept { return stagesRun.load(); }

    /** Emitted when a render is queued and when a job's result is consumed. */
    boost::signals2::signal<void()> loadingChanged;

    /** Requests above this many without a finished render flush the queue. */
    static constexpr int maximumUnconsumedRenders = 12;
    /** How long a flush waits for running jobs to stop. */
    static constexpr int flushTimeoutMilliseconds = 200;

private:
    using Cache = std::unordered_map<IrGraphKey, Box<juce::AudioBuffer<float>>, IrGraphKeyHash>;

    void OnJobFinished (Box<juce::AudioBuffer<float>> result, Job& job);
    void PruneCache();
    void Notify (const IrGraphState& state, const Box<juce::AudioBuffer<float>>& result);

    int renderCount = 0;
    std::vector<Listener*> listeners;
    IrGraph graph;
    IrGraphState latestState;
    std::mutex cacheLock;
    Cache cache;
    juce::ThreadPool& pool;
    BaseIrProcessor baseIrProcessor;
    ReverbTimeProcessor reverbTimeProcessor;
    ResamplerProcessor resamplerProcessor;
    TimeProcessor timeProcessor;
    std::mutex jobLock;
    std::vector<Job*> pendingJobs;
    std::atomic<bool> loading { false };
    std::atomic<int> stagesRun { 0 };
    /** Message thread only. */
    Box<juce::AudioBuffer<float>> lastReported;

    // Messages posted to the message thread may arrive after the engine is gone; they check this.
    juce::WeakReference<IrEngine>::Master masterReference;
    friend class juce::WeakReference<IrEngine>;
    juce::WeakReference<IrEngine> self;
};

/** One render: runs the graph's stages for its state, reusing and filling the engine's cache, and
    reports its result (or none) through its completion. */
class IrEngine::Job final : public juce::ThreadPoolJob
{
public:
    using Completion = std::function<void (Box<juce::AudioBuffer<float>> result, Job& job)>;

    Job (const IrEngine& owner, IrGraph graph, Box<IrGraphState> state, IrEngine::Cache& cache,
         std::mutex& cacheLock, std::atomic<int>& stagesRun, Completion completion);

    JobStatus runJob() override;

    const IrEngine& GetOwner() const noexcept { return owner; }
    const IrGraphState& GetState() const noexcept { return *state; }

private:
    Box<juce::AudioBuffer<float>> Render();

    const IrEngine& owner;
    IrGraph graph;
    Box<IrGraphState> state;
    IrEngine::Cache& cache;
    std::mutex& cacheLock;
    std::atomic<int>& stagesRun;
    Completion completion;
};
