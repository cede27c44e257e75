#include "plugin/PluginCore.h"

PluginCore::PluginCore (juce::AudioProcessor& processor)
    : PluginCore (processor, PluginParameters::CreateLayout())
{
}

PluginCore::PluginCore (juce::AudioProcessor& processor, PluginParameters::LayoutAndHandles layoutAndHandles)
    : parameters (layoutAndHandles.handles)
    , parameterState (processor, nullptr, "vessas_parameter_tree", std::move (layoutAndHandles.layout))
    , audioGraph (notificationQueue, inputMeters, outputMeters, parameters)
{
    commandQueue.SetVisitor (&audioGraph);
}

PluginCore::~PluginCore() = default;
