#include "convolution/ConvolutionEngine.h"

#include "convolution/LoadIRJob.h"

#include <cmath>

namespace vessas
{

namespace
{
int Samples (double sampleRate, float seconds)
{
    return static_cast<int> (std::ceil (static_cast<float> (sampleRate) * seconds));
}

/** Per-sample gain on every channel while the ramp moves, its target as a constant otherwise. */
void ApplyRamp (const juce::dsp::AudioBlock<float>& block, juce::LinearSmoothedValue<float>& gain) noexcept
{
    const auto channels = block.getNumChannels();
    const auto samples = block.getNumSamples();

    if (!gain.isSmoothing())
    {
        block.multiplyBy (gain.getTargetValue());
        return;
    }

    for (size_t i = 0; i < samples; ++i)
    {
        const float g = gain.getNextValue();

        for (size_t ch = 0; ch < channels; ++ch)
            block.getChannelPointer (ch)[i] *= g;
    }
}
} // namespace

ConvolutionEngine::ConvolutionEngine (juce::ThreadPool& pool)
    : threadPool (pool)
    , commandQueue (*this)
    , notificationQueue (*this)
{
    newGain.setCurrentAndTargetValue (0.0f);
    oldGain.setCurrentAndTargetValue (1.0f);
    disposalThread.startThread();
}

ConvolutionEngine::~ConvolutionEngine()
{
    // A job still building would deliver into the queues destroyed below.
    threadPool.removeAllJobs (true, -1);

    // The thread exits within one 10 ms sleep; it is waited for rather than killed, since killing
    // it while it frees a convolver could leave the heap locked.
    disposalThread.signalThreadShouldExit();
    disposalThread.notify();
    disposalThread.waitForThreadToExit (-1);
    notificationQueue.Drain();
}

void ConvolutionEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    processSpec = spec;
    preparedChannels = static_cast<int> (spec.numChannels);
    shortFade = Samples (spec.sampleRate, 0.1f);
    longFade = Samples (spec.sampleRate, 4.0f);
    longIr = Samples (spec.sampleRate, 10.0f);
    defaultFade = Samples (spec.sampleRate, 0.4f);
    scratch.setSize (static_cast<int> (spec.numChannels), static_cast<int> (spec.maximumBlockSize));
    reset();

    // A layout with fewer channels than a held convolver routes must never reach it.
    for (auto* held : { &current, &next, &queued })
        if (*held != nullptr && !Fits (**held))
            held->reset();

    if (current == nullptr && next != nullptr)
        current = std::move (next);
}

void ConvolutionEngine::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    commandQueue.Drain();

    const auto& block = context.getOutputBlock();

    if (next == nullptr)
    {
        if (current != nullptr)
            current->Process (context);

        return;
    }

    if (transition == Transition::crossfade)
    {
        Crossfade (block);
    }
    else if (oldGain.isSmoothing())
    {
        current->Process (context);
        ApplyRamp (block, oldGain);
    }
    else
    {
        next->Process (context);
        ApplyRamp (block, newGain);
    }

    if (!newGain.isSmoothing())
        CompleteTransition();
}

void ConvolutionEngine::Crossfade (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto channels = std::min (block.getNumChannels(), static_cast<size_t> (scratch.getNumChannels()));
    const auto chunk = static_cast<size_t> (scratch.getNumSamples());
    const auto total = block.getNumSamples();

    // A host that sends more than its announced maximum gets the crossfade in pieces.
    for (size_t start = 0; start < total && chunk > 0; start += chunk)
    {
        const auto length = std::min (chunk, total - start);
        auto dry = block.getSubBlock (start, length);
        auto copy = juce::dsp::AudioBlock<float> (scratch)
                        .getSubsetChannelBlock (0, channels)
                        .getSubBlock (0, length);
        copy.copyFrom (dry.getSubsetChannelBlock (0, channels));

        current->Process (juce::dsp::ProcessContextReplacing<float> (dry));
        next->Process (juce::dsp::ProcessContextReplacing<float> (copy));
        ApplyRamp (dry, oldGain);
        ApplyRamp (copy, newGain);
        dry.getSubsetChannelBlock (0, channels).add (copy);
    }
}

void ConvolutionEngine::reset()
{
    loading = false;
    ClearHistory();
}

void ConvolutionEngine::ClearHistory() noexcept
{
    // Drained before the gains are reset: a convolver received here must not start a transition
    // that the reset below would leave half-done.
    commandQueue.Drain();
    newGain.setCurrentAndTargetValue (0.0f);
    oldGain.setCurrentAndTargetValue (1.0f);
    transitionPending = false;
    scratch.clear();

    // The newest takes over at once; the ones it replaces go to the disposal thread.
    if (queued != nullptr)
    {
        Retire (current);
        Retire (next);
        current = std::move (queued);
    }
    else if (next != nullptr)
    {
        Retire (current);
        current = std::move (next);
    }

    if (current != nullptr)
        current->Reset();
}

void ConvolutionEngine::DiscardConvolvers()
{
    {
        // A build still running was made for the layout being left behind; the lock keeps a
        // finishing job from handing it over meanwhile.
        const std::lock_guard<std::mutex> lock (loadLock);
        threadPool.removeAllJobs (true, 0);
    }

    threadPool.removeAllJobs (true, -1);
    const auto wasLoading = loading.exchange (false);
    reset();
    current.reset();
    next.reset();
    queued.reset();

    if (wasLoading)
        listeners.call ([] (ConvolutionEngineListener& listener) { listener.OnLoadingChanged(); });
}

bool ConvolutionEngine::HoldsConvolver() const noexcept
{
    return current != nullptr || next != nullptr || queued != nullptr || !commandQueue.IsEmpty()
           || loading.load();
}

bool ConvolutionEngine::Fits (const Convolver& convolver) const noexcept
{
    return convolver.GetRequiredChannels() <= preparedChannels;
}

void ConvolutionEngine::LoadIR (juce::dsp::AudioBlock<const float> ir, const Convolver::ConvolverSpec& spec)
{
    const std::lock_guard<std::mutex> lock (loadLock);
    threadPool.removeAllJobs (true, 0);

    if (!processSpec.has_value())
        return;

    loading = true;
    listeners.call ([] (ConvolutionEngineListener& listener) { listener.OnLoadingChanged(); });

    juce::AudioBuffer<float> copy (static_cast<int> (ir.getNumChannels()),
                                   static_cast<int> (ir.getNumSamples()));
    ir.copyTo (copy);

    // The posted call checks a weak reference on the message thread, so it never reaches an engine
    // destroyed in the meantime.
    auto completion = [this, engine = juce::WeakReference<ConvolutionEngine> (this)]
    {
        loading = false;
        juce::MessageManager::callAsync (
            [engine]
            {
                if (auto* alive = engine.get())
                    alive->listeners.call ([] (ConvolutionEngineListener& listener)
                                           { listener.OnLoadingChanged(); });
            });
    };

    threadPool.addJob (
        new LoadIRJob (std::move (copy), *processSpec, spec, commandQueue, loadLock, std::move (completion)),
        true);
}

void ConvolutionEngine::ReceiveConvolver (std::unique_ptr<Convolver> convolver) noexcept
{
    // Built for a layout that has changed since: it would read channels the host no longer has.
    if (!Fits (*convolver))
    {
        Retire (convolver);
        return;
    }

    if (current == nullptr)
    {
        current = std::move (convolver);
        return;
    }

    if (queued != nullptr)
        Retire (queued);

    if (next != nullptr)
    {
        queued = std::move (convolver);
        return;
    }

    next = std::move (convolver);
    StartTransition();
}

void ConvolutionEngine::DisposeConvolver (std::unique_ptr<Convolver> convolver)
{
    convolver.reset();
}

ConvolutionEngine::DisposalThread::DisposalThread (ConvolutionNotificationQueue& queueToDrain)
    : juce::Thread ("convolution_engine_background")
    , queue (queueToDrain)
{
}

void ConvolutionEngine::DisposalThread::run()
{
    while (!threadShouldExit())
    {
        queue.Drain();
        wait (10);
    }
}

bool ConvolutionEngine::IsSettled() const noexcept
{
    return !loading.load() && commandQueue.IsEmpty() && !transitionPending.load();
}

void ConvolutionEngine::Retire (std::unique_ptr<Convolver>& convolver) noexcept
{
    if (convolver == nullptr)
        return;

    // With the disposal queue full the audio thread has no choice but to free it itself.
    if (!notificationQueue.Push (convolver))
        convolver.reset();
}

void ConvolutionEngine::StartTransition() noexcept
{
    transitionPending = true;
    transition = next->IsSameIr() ? Transition::crossfade : Transition::fadeOutThenIn;
    const int irLength = next->GetIrLength();
    int length = defaultFade;

    if (irLength >= longIr)
        transition = Transition::fadeOutThenIn;
    else if (transition == Transition::crossfade)
        length = juce::jlimit (shortFade, longFade,
                               static_cast<int> (std::ceil (static_cast<float> (irLength) * 0.14f)));

    newGain.reset (length);
    newGain.setTargetValue (1.0f);
    oldGain.reset (length);
    oldGain.setTargetValue (0.0f);
}

void ConvolutionEngine::CompleteTransition() noexcept
{
    Retire (current);
    current = std::move (next);
    newGain.setCurrentAndTargetValue (0.0f);
    oldGain.setCurrentAndTargetValue (1.0f);

    if (queued != nullptr)
    {
        next = std::move (queued);
        StartTransition();
    }
    else
    {
        transitionPending = false;
    }
}

} // namespace vessas
