#pragma once

#include "library/VessaMetadata.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

/** What the host tests share, whatever format the plug-in is loaded through: a user vessa to
    choose, a plug-in chunk that names it, and listening to an instance as a host plays it. */
namespace HostListening
{
/** The demo hall copied into a folder of its own, as a user keeps a vessa, and its first IR
    selected in stereo. The folder goes away with the object. */
struct DemoVessa
{
    DemoVessa();
    ~DemoVessa();

    juce::TemporaryFile library;
    IrSelection selection;
};

/** The chunk an instance of our own saves once it has loaded `selection` with these plain values
    set (id, value), as the page's choice reaches a host; empty when the load failed. */
juce::MemoryBlock ChunkNaming (const IrSelection& selection,
                               const std::vector<std::pair<juce::String, float>>& values);

/** An impulse of 0.5 on both channels and then `seconds` of silence at 44.1 kHz through the
    instance, in blocks of 512, pumping this process's message loop between blocks. */
juce::AudioBuffer<float> ImpulseResponseOf (juce::AudioPluginInstance& instance, double seconds);

/** The energy that arrives later than 50 ms after the impulse: none without a reverb. */
double TailEnergy (const juce::AudioBuffer<float>& response);

/** Prepares the instance at 44.1 kHz, restores `hostChunk`, waits until `namesAnIr` says the
    instance's own state names the IR and the reverb is heard, and returns a clean impulse
    response. Preparing first means the IR is rendered once, at the rate it is played at. */
std::optional<juce::AudioBuffer<float>>
RestoreAndListen (juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostChunk,
                  const std::function<bool (juce::AudioPluginInstance&)>& namesAnIr);

/** A stereo block of 512 samples of uniform noise in [-0.5, 0.5), as a host's input. */
juce::AudioBuffer<float> NoiseBlock (juce::Random& random);

/** The largest difference between two responses over their common length and channels. */
float LargestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Whether a plug-in chunk's selection names an IR. */
bool ChunkNamesAnIr (const juce::MemoryBlock& chunk);
} // namespace HostListening
