#include "ir/IrController.h"

#include "ir/IrReader.h"
#include "library/ContainedPath.h"

#include <cmath>

namespace
{
/** The plain value snapped to the range and expressed as its 0..1 position. */
float Proportion (const juce::AudioParameterFloat& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (parameter.get()));
}

juce::Thread::ThreadID MessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr ? messageManager->getCurrentMessageThread() : nullptr;
}

std::array<juce::AudioParameterFloat*, 5> IrParameters (const PluginParameters& parameters)
{
    return { parameters.reverbTime, parameters.resampler, parameters.predelay, parameters.trim,
             parameters.attack };
}
} // namespace

IrController::IrController (IrEngine& engineToUse, const PluginParameters& parametersToUse,
                            juce::File webVessasFolderToUse)
    : engine (engineToUse)
    , parameters (parametersToUse)
    , webVessasFolder (std::move (webVessasFolderToUse))
    , messageThread (MessageThread())
{
    for (auto* parameter : IrParameters (parameters))
        parameter->addListener (this);

    UpdateFromParameters();
    parameterWatch.startTimer (parameterWatchIntervalMilliseconds);
}

IrController::~IrController()
{
    for (auto* parameter : IrParameters (parameters))
        parameter->removeListener (this);

    parameterWatch.stopTimer();
    stopTimer();
}

void IrController::parameterValueChanged (int, float)
{
    // The host may automate from its audio thread, where neither the mutex nor the framework's timer
    // may be touched: raising the flag is all that happens there.
    if (messageThread == nullptr || juce::Thread::getCurrentThreadId() != messageThread)
    {
        parametersChanged.store (true);
        return;
    }

    parametersChanged.store (false);
    UpdateFromParameters();
    StartDebounce();
}

void IrController::parameterGestureChanged (int, bool)
{
}

IrController::ParameterWatch::ParameterWatch (IrController& ownerToUse)
    : owner (ownerToUse)
{
}

void IrController::ParameterWatch::timerCallback()
{
    if (owner.parametersChanged.exchange (false))
    {
        owner.UpdateFromParameters();
        owner.StartDebounce();
    }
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
    // than being cancelled by it.
    stopTimer();
    engine.RenderState (GetState());
}

void IrController::UpdateFromParameters()
{
    const auto reverbTime = Proportion (*parameters.reverbTime);
    const auto resample = parameters.resampler->get();
    const auto predelay = parameters.predelay->get();
    const auto trim = Proportion (*parameters.trim);
    const auto attack = Proportion (*parameters.attack);

    const std::lock_guard<std::mutex> lock (mutex);
    state.reverbTime = reverbTime;
    state.resample = resample;
    state.predelay = predelay;
    state.trim = trim;
    state.attack = attack;
}

void IrController::StartDebounce()
{
    lastChangeMilliseconds.store (juce::Time::getMillisecondCounterHiRes());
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

juce::File IrController::ResolveIrDirectory (const IrSelection& selection) const
{
    const auto& vessa = selection.vessa;
    juce::File vessaFolder;

    if (vessa.vessaType == VessaType::web)
    {
        // A vessa id names exactly one folder inside the cache.
        const auto id = std::filesystem::u8path (vessa.vessaId.value());
        const auto folder = JoinContainedPath (webVessasFolder, id);

        if (id.empty() || std::distance (id.begin(), id.end()) != 1 || !folder.has_value()
            || *folder == webVessasFolder)
            throw IrReader::NoIrFileException();

        vessaFolder = *folder;
    }
    else
    {
        const auto& path = vessa.pathAttribute.value();

        if (!path.is_absolute())
            throw IrReader::NoIrFileException();

        vessaFolder = juce::File (juce::String::fromUTF8 (path.u8string().c_str()));
    }

    const auto directory = JoinContainedPath (vessaFolder, selection.ir.relativePath);

    if (!directory.has_value())
        throw IrReader::NoIrFileException();

    return *directory;
}

void IrController::LoadIr (const IrSelection& selection)
{
    const auto directory = ResolveIrDirectory (selection);
    const auto& ir = selection.ir;
    if (!ir.channelFormat.has_value() || !ir.positionMap.has_value())
        throw std::bad_optional_access();

    IrFileData read;
    IrReader::ReadIr (directory, ir, selection.targetFormat, read);

    auto baseIr = MakeBox<juce::AudioBuffer<float>> (std::move (read.buffer));
    UpdateFromParameters();

    const std::lock_guard<std::mutex> lock (mutex);
    state.targetFormat = selection.targetFormat;
    state.baseIr = std::move (baseIr);
    state.irSampleRate = read.sampleRate;
    state.irBitDepth = read.bitDepth;
    state.irPath = directory.getFullPathName().toStdString();
    engine.RenderState (state);
}
