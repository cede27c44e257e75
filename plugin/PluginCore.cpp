#include "plugin/PluginCore.h"

#include "ContentServers.h"

PluginCore::PluginCore (juce::AudioProcessor& processor, juce::File vessasFolder)
    : PluginCore (processor, vessasFolder, PluginParameters::CreateLayout())
{
}

PluginCore::PluginCore (juce::AudioProcessor& processor, const juce::File& vessasFolder,
                        PluginParameters::LayoutAndHandles layoutAndHandles)
    : parameters (layoutAndHandles.handles)
    , parameterState (processor, nullptr, "vessas_parameter_tree", std::move (layoutAndHandles.layout))
    , audioGraph (notificationQueue, inputMeters, outputMeters, parameters, convolutionEngine)
    , audioEngine (commandQueue, notificationQueue, convolutionEngine, playerController, processor)
    , irController (irEngine, parameters, vessasFolder.getChildFile ("vessas"))
    , webVessaCache (vessasFolder.getChildFile ("vessas"), VESSAS_IMAGE_SERVER_URL, VESSAS_IR_SERVER_URL)
    , preferencesController (irController, vessasFolder)
{
    commandQueue.SetVisitor (&audioGraph);
    notificationQueue.SetVisitor (&audioEngine);
    irEngine.AddListener (&audioEngine);
    irEngine.AddListener (&visualiserController);
    preferencesController.SetVersionData ({ "v1.0.5", "4615735", "RELEASE" });
}

PluginCore::~PluginCore()
{
    // The visualiser and the convolution engine go first: no late render may reach them.
    irEngine.RemoveListener (&visualiserController);
    irEngine.RemoveListener (&audioEngine);
}

juce::File PluginCore::GetDefaultVessasFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("vessas");
}
