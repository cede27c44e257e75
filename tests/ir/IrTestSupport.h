#pragma once

#include "ir/IrEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace IrTestSupport
{
/** Writes `buffer` as WAV, AIFF or FLAC (by the file's extension) at 24 bits, or 32-bit float WAV. */
inline bool WriteAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                            int bitsPerSample = 24)
{
    file.deleteFile();
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    auto* format = manager.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        return false;

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bitsPerSample, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** Runs the message loop until `condition` holds or the time runs out. */
inline bool PumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);

    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    return true;
}

/** Runs the message loop for a while, delivering whatever is posted. */
inline void Pump (int milliseconds)
{
    PumpUntil ([] { return false; }, milliseconds);
}

/** Records every finished render, and on which thread it arrived. */
struct RenderRecorder final : IrEngine::Listener
{
    struct Render
    {
        IrGraphState state;
        Box<juce::AudioBuffer<float>> ir;
        bool onMessageThread;
        std::chrono::steady_clock::time_point at;
    };

    void RenderFinished (IrGraphState state, Box<juce::AudioBuffer<float>> ir) override
    {
        renders.push_back ({ std::move (state), std::move (ir),
                             juce::MessageManager::existsAndIsCurrentThread(),
                             std::chrono::steady_clock::now() });

        if (onRender)
            onRender();
    }

    std::vector<Render> renders;
    std::function<void()> onRender;
};

/** A job that occupies a pool thread until released, so that queued jobs wait behind it. */
class BlockingJob final : public juce::ThreadPoolJob
{
public:
    BlockingJob()
        : juce::ThreadPoolJob ("blocker")
    {
    }

    JobStatus runJob() override
    {
        started.signal();
        release.wait (-1);
        return jobHasFinished;
    }

    juce::WaitableEvent started, release;
};
} // namespace IrTestSupport
