#include "plugin/PluginCore.h"

PluginCore::PluginCore (juce::AudioProcessor& processor)
    : PluginCore (processor, PluginParameters::CreateLayout())
{
}

PluginCore::PluginCore (juce::AudioProcessor& processor, PluginParameters::LayoutAndHandles layoutAndHandles)
    : parameters (layoutAndHandles.handles)
    , parameterState (processor, nullptr, "vessas_parameter_tree", std::move (layoutAndHandles.layout))
    , audioGraph (notificationQueue, parameters)
    , irController (irEngine, parameters, GetWebVessasFolder())
{
    commandQueue.SetVisitor (&audioGraph);
}

PluginCore::~PluginCore() = default;

juce::File PluginCore::GetWebVessasFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("vessas")
        .getChildFile ("vessas");
}
