#pragma once

#include "audio/CaptureProcessor.h"
#include "audio/ChannelMeterGroup.h"
#include "audio/CommandQueue.h"
#include "audio/EQProcessor.h"
#include "audio/NotificationQueue.h"
#include "audio/PlayerProcessor.h"
#include "convolution/ConvolutionEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

/** The fixed chain the audio thread runs for every host block, and the consumer of player commands:
    room-capture recording, input gain, preview player, input meters, dry capture, convolution,
    equaliser, dry/wet mix, output gain, room-capture sweep, output meters. So the equaliser shapes
    only the wet signal, the input gain reaches both paths, the output gain and meters see the final
    mix, and a room capture records the host's own input and plays its sweep at its own level.

    Prepare and Reset run on the message thread while the host is not processing. Process and the
    command visit run on the audio thread and never allocate, lock or wait. */
class AudioGraph final : public CommandQueue::Visitor
{
public:
    /** The mixing values of one block, as plain numbers: gains as factors, the wet share 0..1. */
    struct BlockValues
    {
        float inputGain = 1.0f;
        float outputGain = 1.0f;
        float wetProportion = 0.0f;
        float bassGain = 1.0f;
        float trebleGain = 1.0f;
    };

    AudioGraph (NotificationQueue& notificationQueue, ChannelMeterGroup& inputMeters,
                ChannelMeterGroup& outputMeters, vessas::ConvolutionEngine& convolutionEngine,
                CaptureProcessor& captureProcessor);

    void Prepare (const juce::dsp::ProcessSpec& spec, const juce::AudioProcessor::BusesLayout& layout);
    void Reset();
    /** Audio thread: forgets everything heard so far (convolution, mix and filter history) when
        audio resumes after a break, so nothing from before the break rings out. */
    void ClearHistory() noexcept;
    /** Gains glide from the previous block's values towards these. */
    void Process (const juce::dsp::ProcessContextReplacing<float>& context,
                  const BlockValues& values) noexcept;

    /** Applies a player command; the player reports the resulting state. */
    void operator() (const PlayerState& command) override;

private:
    NotificationQueue& notificationQueue;
    ChannelMeterGroup& inputMeters;
    ChannelMeterGroup& outputMeters;
    PlayerProcessor player { notificationQueue };
    juce::dsp::DryWetMixer<float> dryWetMixer { 0 };
    vessas::ConvolutionEngine& convolutionEngine;
    EQProcessor equaliser;
    CaptureProcessor& capture;
    juce::SmoothedValue<float> inputGain { 0.0f };
    juce::SmoothedValue<float> outputGain { 0.0f };
};
