#pragma once

#include "audio/PlayerState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** The built-in recordings, decoded and resampled once per process and rate.

    A session holds dozens of instances at one rate. Each used to decode both recordings on every
    prepare and keep its own copy in every output channel; now the first player at a rate decodes
    them, and every later one shares that mono copy. A sound lives as long as a player holds it.

    Threads: any thread but the audio thread (Get decodes, allocates and locks). */
class RecordingCache final
{
public:
    using Sound = std::shared_ptr<const juce::AudioBuffer<float>>;

    /** One channel of `resource` at `sampleRate`; an empty buffer when the recording cannot be
        decoded or the rate is not positive. Never null. */
    static Sound Get (PlayerResource resource, double sampleRate);

    RecordingCache() = delete;
};
