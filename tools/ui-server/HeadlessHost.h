#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "TestRoom.h"

#include <atomic>
#include <memory>
#include <thread>

/** Plays a host's part for a processor that has none: prepares it at 48 kHz with blocks of 512
    and calls processBlock in real time on an audio thread of its own, with silence or a looped
    recording as the input, so that meters and the preview player behave as in a DAW. With a test
    room, what the plug-in plays comes back to its input through the room as well.

    Create and destroy on the message thread; destruction stops the audio thread and releases the
    processor's resources. */
class HeadlessHost
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    /** `input` (at sampleRate, any number of channels) loops; an empty buffer plays silence. A
        `room` response (at sampleRate) feeds the output back to the input through it. */
    HeadlessHost (juce::AudioProcessor& processor, juce::AudioBuffer<float> input,
                  juce::AudioBuffer<float> room = {});
    ~HeadlessHost();

    HeadlessHost (const HeadlessHost&) = delete;
    HeadlessHost& operator= (const HeadlessHost&) = delete;

    /** Reads a recording and resamples it to sampleRate; throws std::runtime_error when it cannot. */
    static juce::AudioBuffer<float> ReadInput (const juce::File& file);

private:
    void Run();
    void FillInput (juce::AudioBuffer<float>& block);

    juce::AudioProcessor& processor;
    const juce::AudioBuffer<float> input;
    int inputPosition = 0;
    std::unique_ptr<TestRoom> room;
    std::atomic<bool> running { true };
    std::thread audioThread;
};
