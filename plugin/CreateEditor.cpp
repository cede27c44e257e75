// The processor's one way up to the editor layer: kept in its own file so that nothing else in the
// plug-in shell depends on the editor.
#include "editor/AudioPluginAudioProcessorEditor.h"
#include "plugin/AudioPluginAudioProcessor.h"

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    try
    {
        return new AudioPluginAudioProcessorEditor (*this, core);
    }
    catch (const std::exception&)
    {
        // No page server (no free descriptor, no random bytes for its token): the host still gets
        // an editor, the framework's plain one, instead of an exception it cannot handle.
        return new juce::GenericAudioProcessorEditor (*this);
    }
}
