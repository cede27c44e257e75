#include "plugin/PluginCore.h"

PluginCore::PluginCore (juce::AudioProcessor& processor)
    : PluginCore (processor, PluginParameters::CreateLayout())
{
}

PluginCore::PluginCore (juce::AudioProcessor& processor, PluginParameters::LayoutAndHandles layoutAndHandles)
    : parameters (layoutAndHandles.handles)
    , parameterState (processor, nullptr, "vessas_parameter_tree", std::move (layoutAndHandles.layout))
    , audioGraph (notificationQueue, inputMeters, outputMeters, parameters, convolutionEngine)
    , audioEngine (commandQueue, notificationQueue, convolutionEngine, playerController, processor)
    , irController (irEngine, parameters, GetWebVessasFolder())
{
    commandQueue.SetVisitor (&audioGraph);
    notificationQueue.SetVisitor (&audioEngine);
    irEngine.AddListener (&audioEngine);
    irEngine.AddListener (&visualiserController);
}

PluginCore::~PluginCore()
{
    // The visualiser and the convolution engine go first: no late render may reach them.
    irEngine.RemoveListener (&visualiserController);
    irEngine.RemoveListener (&audioEngine);
}

juce::File PluginCore::GetWebVessasFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("vessas")
        .getChildFile ("vessas");
}
