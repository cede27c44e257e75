#include "ir/IrEngine.h"

#include <algorithm>

namespace
{
/** Picks this engine's jobs out of a pool that may also run others. */
class JobsOf final : public juce::ThreadPool::JobSelector
{
public:
    explicit JobsOf (const IrEngine& ownerToMatch)
        : owner (ownerToMatch)
    {
    }

    bool isJobSuitable (juce::ThreadPoolJob* job) override
    {
        const auto* irJob = dynamic_cast<IrEngine::Job*> (job);
        return irJob != nullptr && &irJob->GetOwner() == &owner;
    }

private:
    const IrEngine& owner;
};
} // namespace

IrEngine::IrEngine (juce::ThreadPool& poolToUse)
    : pool (poolToUse)
    , self (this)
{
}

IrEngine::~IrEngine()
{
    // Jobs reach into the cache and call back into the engine: none may outlive it. Their
    // completions take jobLock, so it must not be held while waiting for them.
    JobsOf ours (*this);
    pool.removeAllJobs (true, -1, &ours);
    masterReference.clear();
}

void IrEngine::RenderState (const IrGraphState& state)
{
    if (state.baseIr->getNumSamples() == 0)
        return;

    const std::lock_guard<std::mutex> lock (jobLock);

    ++renderCount;
    latestState = state;
    graph =
        BuildGraph (latestState, { baseIrProcessor, reverbTimeProcessor, resamplerProcessor, timeProcessor });

    if (renderCount > maximumUnconsumedRenders)
    {
        JobsOf ours (*this);
        pool.removeAllJobs (true, flushTimeoutMilliseconds, &ours);
        pendingJobs.clear();
        PruneCache();
    }

    auto* job = new Job (*this, graph, MakeBox<IrGraphState> (state), cache, cacheLock, stagesRun,
                         [this] (Box<juce::AudioBuffer<float>> result, Job& finished)
                         { OnJobFinished (std::move (result), finished); });
    pendingJobs.push_back (job);

    pool.addJob (job, true);
    pool.moveJobToFront (job);

    loading = true;
    juce::MessageManager::callAsync (
        [weak = self]
        {
            if (auto* engine = weak.get())
                engine->loadingChanged();
        });
}

void IrEngine::OnJobFinished (Box<juce::AudioBuffer<float>> result, Job& job)
{
    // A flushed or superseded job is dropped at once: the flush may be holding jobLock while it
    // waits for exactly this job to stop.
    if (job.shouldExit())
        return;

    const std::lock_guard<std::mutex> lock (jobLock);
    PruneCache();

    const auto found = std::find (pendingJobs.begin(), pendingJobs.end(), &job);

    if (job.shouldExit() || found == pendingJobs.end())
        return;

    // A newer result makes every older render pointless; they are told to stop, not waited for.
    for (auto older = pendingJobs.begin(); older != found; ++older)
        pool.removeJob (*older, true, 0);

    pendingJobs.erase (pendingJobs.begin(), found + 1);

    // Loading ends when the last result is consumed on the message thread, not when it is made:
    // whoever sees IsLoading() false there has also heard the result.
    juce::MessageManager::callAsync (
        [weak = self, state = job.GetState(), result = std::move (result)]
        {
            auto* engine = weak.get();

            if (engine == nullptr)
                return;

            {
                const std::lock_guard<std::mutex> consumed (engine->jobLock);

                if (engine->pendingJobs.empty())
                    engine->loading = false;
            }

            engine->loadingChanged();

            // Only a result other than the one last reported is news: going from A to B and back
            // to A before B finished must still end on A.
            if (result != nullptr && result != engine->lastReported)
            {
                engine->lastReported = result;
                engine->Notify (state, result);
            }
        });
}

void IrEngine::Notify (const IrGraphState& state, const Box<juce::AudioBuffer<float>>& result)
{
    // A listener may remove itself (or another) while being called; the copy keeps the walk valid,
    // and the check skips anyone removed on the way.
    const auto snapshot = listeners;

    for (auto* listener : snapshot)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->RenderFinished (state, result);
}

void IrEngine::PruneCache()
{
    std::vector<IrGraphKey> keep;

    if (graph.Size() > 0)
    {
        const auto state = MakeBox<IrGraphState> (latestState);

        for (size_t node = 0; node < graph.Size(); ++node)
            keep.emplace_back (state, graph, node);
    }

    {
        const std::lock_guard<std::mutex> lock (cacheLock);

        for (auto entry = cache.begin(); entry != cache.end();)
        {
            if (std::find (keep.begin(), keep.end(), entry->first) == keep.end())
                entry = cache.erase (entry);
            else
                ++entry;
        }
    }

    renderCount = 0;
}

void IrEngine::AddListener (Listener* listener)
{
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void IrEngine::RemoveListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

IrEngine::Job::Job (const IrEngine& ownerToUse, IrGraph graphToRun, Box<IrGraphState> stateToRender,
                    IrEngine::Cache& cacheToUse, std::mutex& cacheLockToUse,
                    std::atomic<int>& stagesRunCounter, Completion completionToCall)
    : juce::ThreadPoolJob ("ir_engine_job")
    , owner (ownerToUse)
    , graph (std::move (graphToRun))
    , state (std::move (stateToRender))
    , cache (cacheToUse)
    , cacheLock (cacheLockToUse)
    , stagesRun (stagesRunCounter)
    , completion (std::move (completionToCall))
{
}

juce::ThreadPoolJob::JobStatus IrEngine::Job::runJob()
{
    // The pool would swallow an escaping exception and never report the job, leaving the engine
    // loading for ever: a failed render is reported as no result instead.
    Box<juce::AudioBuffer<float>> result;

    try
    {
        result = Render();
    }
    catch (...)
    {
        result = nullptr;
    }

    try
    {
        completion (std::move (result), *this);
    }
    catch (...)
    {
        // Out of memory while posting the report: nothing more can be done from here.
    }

    return jobHasFinished;
}

Box<juce::AudioBuffer<float>> IrEngine::Job::Render()
{
    static const auto emptyBuffer = MakeBox<juce::AudioBuffer<float>>();
    Box<juce::AudioBuffer<float>> current;

    for (size_t index = 0; index < graph.Size(); ++index)
    {
        if (shouldExit())
            return nullptr;

        IrGraphKey key (state, graph, index);

        {
            const std::lock_guard<std::mutex> lock (cacheLock);

            if (const auto hit = cache.find (key); hit != cache.end())
            {
                // The same final IR was rendered before. Whether that is news depends on what was
                // reported last, which the message thread decides.
                if (index + 1 == graph.Size())
                    return hit->second;

                current = hit->second;
                continue;
            }
        }

        juce::AudioBuffer<float> output;
        graph.Nodes()[index].processor->Process (current != nullptr ? current : emptyBuffer, output, *state);
        ++stagesRun;

        if (shouldExit())
            return nullptr;

        auto boxed = MakeBox<juce::AudioBuffer<float>> (std::move (output));

        {
            const std::lock_guard<std::mutex> lock (cacheLock);
            cache.insert_or_assign (std::move (key), boxed);
        }

        current = std::move (boxed);
    }

    return current;
}
