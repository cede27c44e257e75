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
    Flush();
    startTimer (watchIntervalMilliseconds);
}

ParameterWatcher::~ParameterWatcher()
{
    stopTimer();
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
    const auto values = GetIrParameterValues();

    if (handedOver.has_value() && *handedOver == values)
        return;

    handedOver = values;
    irController.SetParameterValues (values);
}

bool ParameterWatcher::HasPendingChange() const noexcept
{
    return !handedOver.has_value() || *handedOver != GetIrParameterValues();
}

void ParameterWatcher::timerCallback()
{
    Flush();
}
