#include "visualiser/VisualiserController.h"

VisualiserController::VisualiserController() = default;

VisualiserController::~VisualiserController()
{
    // Jobs store into members declared after the pool, which go first: stop them all now. The
    // lock must be free, since a finishing job takes it.
    pool.removeAllJobs (true, -1);
    masterReference.clear();
}

void VisualiserController::RenderFinished (IrGraphState state, Box<juce::AudioBuffer<float>> renderedIr)
{
    const std::lock_guard<std::mutex> guard (lock);

    const auto baseLength = VisualiserMetadata::BaseLengthAtEngineRate (state);
    const auto sampleRate = state.engineSampleRate;
    lastState = std::move (state);
    lastIr = renderedIr;

    // Superseded work is dropped without waiting: a running job stops at its next frame.
    pool.removeAllJobs (true, 0);

    const auto job = ++latestJob;
    pool.addJob (new RenderVisualiserJob (std::move (renderedIr), baseLength, sampleRate,
                                          [this, job] (Box<Spectrogram> spectrogram)
                                          { Store (std::move (spectrogram), job); }),
                 true);
}

void VisualiserController::Store (Box<Spectrogram> spectrogram, std::uint64_t job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        // An older job can finish after a newer one started (it missed the stop by a frame).
        if (job != latestJob)
            return;

        render = std::move (spectrogram);
    }

    juce::MessageManager::callAsync (
        [weak = self]
        {
            if (auto* controller = weak.get())
                controller->renderUpdated();
        });
}

Box<Spectrogram> VisualiserController::GetRender() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return render;
}

VisualiserMetadata VisualiserController::GetMetadata() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return VisualiserMetadata::From (lastState);
}

bool VisualiserController::IsRendering() const
{
    return pool.getNumJobs() > 0;
}
