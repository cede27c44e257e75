#include "ir/IrController.h"

#include <cmath>

IrController::IrController (IrEngine& engineToUse)
    : engine (engineToUse)
{
}

IrController::~IrController()
{
    stopTimer();
}

void IrController::SetParameterValues (const IrParameterValues& values)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const IrParameterValues current { state.reverbTime, state.resample, state.predelay, state.trim,
                                          state.attack };

        if (values == current)
            return;

        state.reverbTime = values.reverbTime;
        state.resample = values.resample;
        state.predelay = values.predelay;
        state.trim = values.trim;
        state.attack = values.attack;
    }

    StartDebounce();
}

void IrController::timerCallback()
{
    // The framework's timer counts from its own previous tick, so it can fire a few milliseconds
    // early; the quiet time is measured here instead.
    const auto quiet = juce::Time::getMillisecondCounterHiRes() - lastChangeMilliseconds.load();

    if (quiet < debounceMilliseconds - 0.5)
    {
        startTimer (juce::jmax (1, static_cast<int> (std::ceil (debounceMilliseconds - quiet))));
        return;
    }

    // Stopped before rendering, so that a change arriving during the render arms it again rather
    // than being cancelled by it. The snapshot is taken under the same mutex LoadIr holds, and
    // RenderState queues it before the engine can see a newer state.
    stopTimer();
    const std::lock_guard<std::mutex> lock (mutex);
    engine.RenderState (state);
    renderPending.store (false);
}

void IrController::StartDebounce()
{
    lastChangeMilliseconds.store (juce::Time::getMillisecondCounterHiRes());
    renderPending.store (true);
    startTimer (debounceMilliseconds);
}

void IrController::SetSampleRate (double sampleRate)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);

        // Any difference counts, a rate that is not a number included.
        if (!(sampleRate != state.engineSampleRate))
            return;

        state.engineSampleRate = sampleRate;
    }

    StartDebounce();
}

void IrController::SetInternalBlockSize (int blockSize)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        state.internalBlockSize = blockSize;
    }

    StartDebounce();
}

IrGraphState IrController::GetState() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return state;
}

void IrController::LoadIr (const IrFiles& files)
{
    IrFileData read;
    IrReader::ReadIr (files, read);
    SetBaseIr (files, std::move (read));
}

void IrController::SetBaseIr (const IrFiles& files, IrFileData read)
{
    auto baseIr = MakeBox<juce::AudioBuffer<float>> (std::move (read.buffer));

    const std::lock_guard<std::mutex> lock (mutex);
    state.targetFormat = files.targetFormat;
    state.baseIr = std::move (baseIr);
    state.irSampleRate = read.sampleRate;
    state.irBitDepth = read.bitDepth;
    state.irPath = files.directory.getFullPathName().toStdString();
    engine.RenderState (state);
}
