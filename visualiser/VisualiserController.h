#pragma once

#include "foundation/Box.h"
#include "ir/IrEngine.h"
#include "ir/IrGraphState.h"
#include "visualiser/RenderVisualiserJob.h"
#include "visualiser/VisualiserMetadata.h"

#include <boost/signals2/signal.hpp>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <mutex>

/** Keeps a byte spectrogram of the IR in use for the page to draw. For every IR the IR engine
    renders it computes a new spectrogram on its own pool, replaces the previous one and emits
    renderUpdated. Only the newest IR matters: a newer render drops queued jobs, tells a running one
    to stop, and a result that arrives after a newer job was started is thrown away.

    Threads: RenderFinished, GetMetadata and connecting to renderUpdated on the message thread;
    GetRender and GetMetadata on any thread (they take the controller's lock briefly, so never the
    audio thread). renderUpdated is emitted on the message thread. Never touches the audio path.

        irEngine.AddListener (&visualiser);
        visualiser.renderUpdated.connect ([&] { Draw (*visualiser.GetRender(), visualiser.GetMetadata()); });
 */
class VisualiserController final : public IrEngine::Listener
{
public:
    VisualiserController();
    /** Stops the pool; a running job is waited for. */
    ~VisualiserController() override;

    VisualiserController (const VisualiserController&) = delete;
    VisualiserController& operator= (const VisualiserController&) = delete;

    void RenderFinished (IrGraphState state, Box<juce::AudioBuffer<float>> renderedIr) override;

    /** The latest spectrogram, or null before the first one is ready. */
    Box<Spectrogram> GetRender() const;

    /** The rate and base length of the latest IR; 8000 Hz and 0 samples before any. */
    VisualiserMetadata GetMetadata() const;

    /** True while a spectrogram is queued or being computed. */
    bool IsRendering() const;

    /** Emitted on the message thread when a new spectrogram has been stored. */
    boost::signals2::signal<void()> renderUpdated;

private:
    void Store (Box<Spectrogram> spectrogram, std::uint64_t job);

    mutable std::mutex lock;
    Box<juce::AudioBuffer<float>> lastIr;
    juce::ThreadPool pool;
    Box<Spectrogram> render;
    IrGraphState lastState;
    /** Counts the jobs started; only the latest may store its result. */
    std::uint64_t latestJob = 0;

    // Emissions posted to the message thread may arrive after the controller is gone; they check this.
    juce::WeakReference<VisualiserController>::Master masterReference;
    friend class juce::WeakReference<VisualiserController>;
    /** Made once here: creating a weak reference is not safe on several threads at a time. */
    const juce::WeakReference<VisualiserController> self { this };
};
