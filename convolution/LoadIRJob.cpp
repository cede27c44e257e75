/*
 * Builds the convolver with no lock held, then delivers it and reports completion under the load
 * lock.
 */
#include "convolution/LoadIRJob.h"

namespace vessas
{

LoadIRJob::LoadIRJob (juce::AudioBuffer<float> irCopy, const juce::dsp::ProcessSpec& spec,
                      const Convolver::ConvolverSpec& convolver, ConvolutionCommandQueue& queue,
                      std::mutex& lock, std::function<void()> onComplete)
    : juce::ThreadPoolJob ("load_ir_job")
    , ir (std::move (irCopy))
    , processSpec (spec)
    , convolverSpec (convolver)
    , commandQueue (queue)
    , loadLock (lock)
    , completion (std::move (onComplete))
{
}

juce::ThreadPoolJob::JobStatus LoadIRJob::runJob()
{
    std::unique_ptr<Convolver> convolver;

    try
    {
        convolver =
            std::make_unique<Convolver> (juce::dsp::AudioBlock<const float> (ir), processSpec, convolverSpec);
    }
    catch (...)
    {
        // Any exception, invalid routing or bad_alloc alike, leaves a null convolver: nothing is
        // queued, but completion still runs.
        convolver.reset();
    }

    // A convolver the audio thread never took is destroyed here, after the lock is released.
    std::unique_ptr<Convolver> replaced;

    {
        const std::lock_guard<std::mutex> lock (loadLock);

        // Returning here skips completion. Locals unwind in reverse order, so the lock is released
        // before either convolver is destroyed.
        if (shouldExit())
            return jobHasFinished;

        if (convolver != nullptr)
            replaced = commandQueue.Push (std::move (convolver));

        completion();
    }

    return jobHasFinished;
}

} // namespace vessas
