#include "editor/AudioPluginAudioProcessorEditor.h"
#include "plugin/AudioPluginAudioProcessor.h"

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    return new AudioPluginAudioProcessorEditor (*this, core);
}
