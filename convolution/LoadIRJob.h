#pragma once

#include "convolution/ConvolutionCommandQueue.h"
#include "convolution/Convolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <functional>
#include <mutex>

namespace vessas
{

/** Builds one Convolver on the engine's thread pool and hands it to the audio thread.

    The convolver is built without any lock. Hand-over and completion then run under the engine's
    load lock, and only if the job has not been told to exit, so a job superseded by a newer
    LoadIR never delivers after that LoadIR has returned and never clears the loading flag. A job
    whose build fails (out of memory, an IR the convolver cannot take) hands nothing over but still
    completes, so loading ends and the previous IR stays in use. */
class LoadIRJob : public juce::ThreadPoolJob
{
public:
    LoadIRJob (juce::AudioBuffer<float> ir, const juce::dsp::ProcessSpec& processSpec,
               const Convolver::ConvolverSpec& convolverSpec, ConvolutionCommandQueue& commandQueue,
               std::mutex& loadLock, std::function<void()> completion);

    JobStatus runJob() override;

private:
    juce::AudioBuffer<float> ir;
    juce::dsp::ProcessSpec processSpec;
    Convolver::ConvolverSpec convolverSpec;
    ConvolutionCommandQueue& commandQueue;
    std::mutex& loadLock;
    std::function<void()> completion;
};

} // namespace vessas
