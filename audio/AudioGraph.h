#pragma once

#include "audio/CommandQueue.h"
#include "audio/NotificationQueue.h"
#include "plugin/PluginParameters.h"

#include <juce_dsp/juce_dsp.h>

/** The fixed chain the audio thread runs for every host block, and the consumer of player commands.

    Prepare and Reset run on the message thread while the host is not processing; Process and the
    command visit run on the audio thread and never allocate, lock or wait.

    The chain's stages (gains, preview player, meters, convolution, equaliser, dry/wet mix) take
    their places here as they are built; until then a block passes through unchanged. */
class AudioGraph final : public CommandQueue::Visitor
{
public:
    AudioGraph (NotificationQueue& notificationQueue, const PluginParameters& parameters);

    void Prepare (const juce::dsp::ProcessSpec& spec, const juce::AudioProcessor::BusesLayout& layout);
    void Reset();
    void Process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    void operator() (const PlayerState& command) override;

private:
    NotificationQueue& notificationQueue;
    PluginParameters parameters;
};
