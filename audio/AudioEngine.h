#pragma once

#include "audio/NotificationQueue.h"
#include "audio/PlayerControllerNotificationDelegate.h"
#include "convolution/ConvolutionEngine.h"
#include "ir/IrEngine.h"
#include "ir/IrGraphState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <optional>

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

    /** After the host prepared a layout (audio stopped): drops a convolver whose IR the layout
        cannot convolve, and loads the last rendered IR again when the engine holds none and the
        layout fits it, as after a round trip through a layout that did not. */
    void PrepareForLayout (const juce::AudioChannelSet& output);

    /** How long the reverb rings after the input stops: the length of the IR handed to the
        convolution engine, at its rate. Any thread. */
    double GetTailSeconds() const noexcept { return tailSeconds.load(); }

    /** Forwards a player report to the player controller. */
    void operator() (const PlayerState& state) override;

    /** The channel routing and partition size for an IR rendered from `state`. */
    vessas::Convolver::ConvolverSpec MakeConvolverSpec (const IrGraphState& state) const;

    const IrGraphState& GetLastState() const noexcept { return lastState; }

private:
    void timerCallback() override;
    void Load (const IrGraphState& state, const juce::AudioBuffer<float>& ir);

    PlayerControllerNotificationDelegate& playerController;
    juce::AudioProcessor& processor;
    NotificationQueue& notificationQueue;
    vessas::ConvolutionEngine& convolutionEngine;
    IrGraphState lastState;
    Box<juce::AudioBuffer<float>> lastIr;
    /** The target format of the IR the convolution engine was last given, while it holds it. */
    std::optional<TargetFormat> loadedFormat;
    std::atomic<double> tailSeconds { 0.0 };
};
