/*
 * Builds one instance's object graph from a fresh parameter layout, wires the queues and IR
 * listeners that construction alone does not connect, and unhooks those listeners on teardown.
 * IsSettled combines five subsystems' busy checks into one answer.
 */
#include "plugin/PluginCore.h"

PluginCore::PluginCore (juce::AudioProcessor& processor, const juce::File& vessasFolder,
                        PluginSettings settingsToUse)
    : PluginCore (processor, vessasFolder, std::move (settingsToUse), PluginParameters::CreateLayout())
{
}

// Takes the layout and its handles as one value, so the handles are copied into parameters before
// the layout is moved into parameterState; both then refer to the same parameter objects. The
// cache's lambda asks the preferences on every call rather than keeping a copy of the servers.
PluginCore::PluginCore (juce::AudioProcessor& processor, const juce::File& vessasFolder,
                        PluginSettings settingsToUse, PluginParameters::LayoutAndHandles layoutAndHandles)
    : settings (std::move (settingsToUse))
    , parameters (layoutAndHandles.handles)
    , parameterState (processor, nullptr, "vessas_parameter_tree", std::move (layoutAndHandles.layout))
    , audioGraph (notificationQueue, inputMeters, outputMeters, convolutionEngine, captureProcessor)
    , audioEngine (notificationQueue, convolutionEngine, playerController, processor)
    , irController (irEngine)
    , preferencesController (irController, vessasFolder, settings.MakeFileChooser(),
                             settings.GetFolderRevealer(), settings.contentServers)
    , webVessaCache (
          vessasFolder.getChildFile ("vessas"), [this] { return preferencesController.GetContentServers(); },
          settings.downloadLimits)
    , captureController (captureProcessor, playerController, processor)
{
    commandQueue.SetVisitor (&audioGraph);
    notificationQueue.SetVisitor (&audioEngine);
    irEngine.AddListener (&audioEngine);
    irEngine.AddListener (&visualiserController);
    // The framework defines the version from the project's, so the two can never drift apart.
    preferencesController.SetVersionData ({ "v" JucePlugin_VersionString, "4615735", "RELEASE" });
}

PluginCore::~PluginCore()
{
    // The visualiser and the convolution engine go first: no late render may reach them.
    irEngine.RemoveListener (&visualiserController);
    irEngine.RemoveListener (&audioEngine);
}

bool PluginCore::IsSettled() const
{
    // Short-circuits at the first subsystem still busy: any one pending item makes the whole
    // instance unsettled.
    return !parameterWatcher.HasPendingChange() && loadController.IsIdle() && !irController.IsRenderPending()
           && !irEngine.IsLoading() && convolutionEngine.IsSettled();
}

juce::File PluginCore::GetDefaultVessasFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("vessas");
}
