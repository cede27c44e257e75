#include "audio/AudioGraph.h"

AudioGraph::AudioGraph (NotificationQueue& notificationQueueToUse, const PluginParameters& parametersToUse)
    : notificationQueue (notificationQueueToUse)
    , parameters (parametersToUse)
{
}

void AudioGraph::Prepare (const juce::dsp::ProcessSpec&, const juce::AudioProcessor::BusesLayout&)
{
}

void AudioGraph::Reset()
{
}

void AudioGraph::Process (const juce::dsp::ProcessContextReplacing<float>&) noexcept
{
}

void AudioGraph::operator() (const PlayerState&)
{
}
