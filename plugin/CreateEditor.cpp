// The processor's one way up to the editor layer: kept in its own file so that nothing else in the
// plug-in shell depends on the editor.
#include "editor/AudioPluginAudioProcessorEditor.h"
#include "plugin/AudioPluginAudioProcessor.h"

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    return new AudioPluginAudioProcessorEditor (*this, core);
}
