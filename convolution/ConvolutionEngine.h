#pragma once

#include "convolution/ConvolutionCommandQueue.h"
#include "convolution/ConvolutionEngineListener.h"
#include "convolution/ConvolutionNotificationQueue.h"
#include "convolution/Convolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace vessas
{

/** The wet stage of the real-time chain: convolves each block with the current Convolver and swaps
    in new ones without a click.

    LoadIR (message thread) copies the IR and queues a LoadIRJob on the engine's own thread pool;
    the finished convolver reaches the audio thread through a lock-free queue. The first convolver
    takes effect at once; later ones crossfade (a re-render of the same IR shorter than ten seconds)
    or fade the old one out and then the new one in. A convolver arriving during a transition waits
    as `queued` (a newer one replaces it). Retired convolvers travel through a second queue to the
    thread "convolution_engine_background", which destroys them every 10 ms.

    Threads:
    - message thread: constructor, destructor, prepare, reset, DiscardConvolvers, LoadIR, IsLoading,
      IsSettled, AddListener and RemoveListener; listeners are only called here;
    - audio thread: process, which never allocates, frees, locks, waits or throws;
    - pool threads: the jobs, which take the load lock only around hand-over.

    The owner should remove and wait for the pool's jobs before destroying the engine; the
    destructor does so as well, so a pending job never outlives the queues it delivers into. */
class ConvolutionEngine : public juce::dsp::ProcessorBase,
                          public ConvolutionCommandQueue::Visitor,
                          public ConvolutionNotificationQueue::Visitor
{
public:
    explicit ConvolutionEngine (juce::ThreadPool& pool);
    ~ConvolutionEngine() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    /** Leaves the wet signal in the block; without a convolver the block stays unchanged. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) override;
    /** Audio stopped: the newest convolver becomes current at full gain, history cleared. */
    void reset() override;

    /** Copies the IR and starts building its convolver; ignored (after cancelling outstanding
        jobs) until the first prepare. Calls every listener synchronously, under the load lock. */
    void LoadIR (juce::dsp::AudioBlock<const float> ir, const Convolver::ConvolverSpec& spec);

    bool IsLoading() const noexcept { return loading.load(); }

    /** Nothing is on its way to the audio thread: no convolver is being built or waiting to be
        received, and no fade is under way. Read from another thread, it may lag the audio thread by
        a block. */
    bool IsSettled() const noexcept;

    void AddListener (ConvolutionEngineListener* listener) { listeners.add (listener); }
    void RemoveListener (ConvolutionEngineListener* listener) { listeners.remove (listener); }

    /** Audio stopped: stops any build, resets, then destroys every convolver held; blocks then pass
        unchanged until a new convolver arrives. */
    void DiscardConvolvers();

    /** Audio thread: forgets every sample heard so far, as reset does, without touching the
        loading state; used when audio resumes after a break (a bypass) so no stale tail plays. */
    void ClearHistory() noexcept;

    /** A convolver is playing, waiting or being built. Message thread, while audio is stopped. */
    bool HoldsConvolver() const noexcept;

    void ReceiveConvolver (std::unique_ptr<Convolver> convolver) noexcept override;
    void DisposeConvolver (std::unique_ptr<Convolver> convolver) override;

private:
    /** How a new convolver takes over from the one playing. */
    enum class Transition
    {
        /** The old one fades out, then the new one fades in: another IR, or a very long one. */
        fadeOutThenIn,
        /** Both play while one fades into the other: a re-render of the same IR. */
        crossfade,
    };

    /** "convolution_engine_background": frees retired convolvers away from the audio thread. */
    class DisposalThread final : public juce::Thread
    {
    public:
        explicit DisposalThread (ConvolutionNotificationQueue& queue);
        void run() override;

    private:
        ConvolutionNotificationQueue& queue;
    };

    void Retire (std::unique_ptr<Convolver>& convolver) noexcept;
    bool Fits (const Convolver& convolver) const noexcept;
    void StartTransition() noexcept;
    void CompleteTransition() noexcept;
    void Crossfade (const juce::dsp::AudioBlock<float>& block) noexcept;

    juce::ThreadPool& threadPool;
    std::optional<juce::dsp::ProcessSpec> processSpec;
    int preparedChannels = 0;
    std::unique_ptr<Convolver> current;
    std::unique_ptr<Convolver> next;
    std::unique_ptr<Convolver> queued;
    juce::LinearSmoothedValue<float> newGain;
    juce::LinearSmoothedValue<float> oldGain;
    Transition transition = Transition::fadeOutThenIn;
    int shortFade = 0;
    int longFade = 0;
    int longIr = 0;
    int defaultFade = 0;
    juce::AudioBuffer<float> scratch;
    ConvolutionCommandQueue commandQueue;
    ConvolutionNotificationQueue notificationQueue;
    std::mutex loadLock;
    std::atomic<bool> loading { false };
    std::atomic<bool> transitionPending { false };
    juce::ListenerList<ConvolutionEngineListener> listeners;
    DisposalThread disposalThread { notificationQueue };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ConvolutionEngine)
    JUCE_DECLARE_NON_COPYABLE (ConvolutionEngine)
};

} // namespace vessas
