#pragma once

#include "audio/NotificationQueue.h"
#include "audio/PlayerControllerNotificationDelegate.h"
#include "convolution/ConvolutionEngine.h"
#include "ir/IrEngine.h"
#include "ir/IrGraphState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

/** The message-thread side of the real-time path. It hands every freshly rendered IR that fits the
    output bus to the convolution engine, and every 100 ms drains the audio thread's player reports
    into the player controller.

    Message thread only: the IR engine calls RenderFinished there, and the timer runs there. */
class AudioEngine final : public IrEngine::Listener, public NotificationQueue::Visitor, private juce::Timer
{
public:
    AudioEngine (NotificationQueue& notificationQueue, vessas::ConvolutionEngine& convolutionEngine,
                 PlayerControllerNotificationDelegate& playerController, juce::AudioProcessor& processor);
    ~AudioEngine() override;

    /** Loads the IR into the convolution engine when the output bus supports its target format.
        Either way, a non-empty IR's state becomes the last state, so the next render of the same
        source crossfades. An empty IR changes nothing. */
    void RenderFinished (IrGraphState state, Box<juce::AudioBuffer<float>> renderedIr) override;

    /** Forwards a player report to the player controller. */
    void operator() (const PlayerState& state) override;

    /** The channel routing and partition size for an IR rendered from `state`. */
    vessas::Convolver::ConvolverSpec MakeConvolverSpec (const IrGraphState& state) const;

    const IrGraphState& GetLastState() const noexcept { return lastState; }

private:
    void timerCallback() override;

    PlayerControllerNotificationDelegate& playerController;
    juce::AudioProcessor& processor;
    NotificationQueue& notificationQueue;
    vessas::ConvolutionEngine& convolutionEngine;
    IrGraphState lastState;
};
