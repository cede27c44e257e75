#include "plugin/ParameterWatcher.h"

namespace
{
/** The plain value snapped to the range and expressed as its 0..1 position. */
float Proportion (const juce::AudioParameterFloat& parameter) noexcept
{
    const auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (parameter.get()));
}
} // namespace

ParameterWatcher::ParameterWatcher (const PluginParameters& parametersToUse, IrController& irControllerToUse)
    : parameters (parametersToUse)
    , irController (irControllerToUse)
{
    // Some hosts create the instance on a thread of their own; until the first tick, every move is
    // left to the timer.
    if (const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        manager != nullptr && manager->isThisTheMessageThread())
        messageThread = juce::Thread::getCurrentThreadId();

    Flush();

    for (auto* parameter : IrShapingParameters())
        parameter->addListener (this);

    startTimer (fallbackIntervalMilliseconds);
}

ParameterWatcher::~ParameterWatcher()
{
    stopTimer();

    for (auto* parameter : IrShapingParameters())
        parameter->removeListener (this);
}

std::array<juce::AudioParameterFloat*, 5> ParameterWatcher::IrShapingParameters() const noexcept
{
    return { parameters.reverbTime, parameters.resampler, parameters.predelay, parameters.trim,
             parameters.attack };
}

AudioGraph::BlockValues ParameterWatcher::GetBlockValues() const noexcept
{
    return { PluginParameters::DecibelsToGain (parameters.inputGain->get()),
             PluginParameters::DecibelsToGain (parameters.outputGain->get()),
             PluginParameters::WetProportion (*parameters.dryWetMix),
             PluginParameters::DecibelsToGain (parameters.bass->get()),
             PluginParameters::DecibelsToGain (parameters.treble->get()) };
}

IrParameterValues ParameterWatcher::GetIrParameterValues() const noexcept
{
    return { Proportion (*parameters.reverbTime), parameters.resampler->get(), parameters.predelay->get(),
             Proportion (*parameters.trim), Proportion (*parameters.attack) };
}

void ParameterWatcher::Flush()
{
    const std::lock_guard<std::mutex> lock (handOverMutex);
    const auto values = GetIrParameterValues();

    if (handedOver.has_value() && *handedOver == values)
        return;

    handedOver = values;
    irController.SetParameterValues (values);
}

bool ParameterWatcher::HasPendingChange() const
{
    const std::lock_guard<std::mutex> lock (handOverMutex);
    return !handedOver.has_value() || *handedOver != GetIrParameterValues();
}

void ParameterWatcher::parameterValueChanged (int, float)
{
    // Called on whichever thread set the value. Only the message thread acts; on the audio thread
    // this is two loads and a comparison.
    if (juce::Thread::getCurrentThreadId() == messageThread.load (std::memory_order_relaxed))
        Flush();
}

void ParameterWatcher::timerCallback()
{
    // The host may move the plug-in's message thread (a VST3 host lends its own while an editor is
    // open), so the answer is refreshed from where timers actually run.
    messageThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    Flush();
}
