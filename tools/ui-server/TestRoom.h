#pragma once

#include <juce_dsp/juce_dsp.h>

/** A room for the headless host: what the plug-in plays reaches its input again a block later,
    through an impulse response, as a loudspeaker heard by a microphone would, over the microphone's
    own faint noise (white, -80 dBFS RMS). With it a room capture runs in vessas-ui-server without a
    sound card.

    Made and destroyed on the message thread; Feed and AddTo on the host's audio thread (this is a
    test host: the framework's convolution may take its own lock there). */
class TestRoom
{
public:
    /** `response` at `sampleRate`, one channel per output or one for all. */
    TestRoom (juce::AudioBuffer<float> response, double sampleRate, int blockSize, int channels);

    /** Whether the convolution has taken the response yet (it loads on its own thread). */
    bool IsReady() const noexcept { return convolution.getCurrentIRSize() > 0; }

    /** Takes what the plug-in played. */
    void Feed (const juce::AudioBuffer<float>& played);
    /** Adds the room's answer to the last block played, and the noise, to the next input. */
    void AddTo (juce::AudioBuffer<float>& input, int inputChannels);

private:
    juce::dsp::Convolution convolution;
    juce::AudioBuffer<float> heard;
    juce::Random random { 26 };
};
