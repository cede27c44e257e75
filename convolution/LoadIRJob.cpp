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
        convolver.reset();
    }

    {
        const std::lock_guard<std::mutex> lock (loadLock);

        if (shouldExit())
            return jobHasFinished;

        // A full queue keeps the convolver here; it is destroyed below, after the lock is released.
        if (convolver != nullptr)
            commandQueue.Push (convolver);

        completion();
    }

    return jobHasFinished;
}

} // namespace vessas
