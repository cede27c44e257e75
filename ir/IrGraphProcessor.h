#pragma once

#include "foundation/Box.h"
#include "ir/IrGraphState.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** One offline stage of IR rendering: reads the previous stage's output and the state, and fills
    its own output buffer.

    The engine shares one instance of each stage between its worker threads, so Process keeps no
    state between calls and writes nothing but `output`. Stages allocate freely; they never run on
    the audio thread. */
class IrGraphProcessor
{
public:
    /** `input` holds the previous stage's output (an empty buffer for the first stage); `output`
        arrives empty and is sized and filled here. */
    virtual void Process (const Box<juce::AudioBuffer<float>>& input, juce::AudioBuffer<float>& output,
                          const IrGraphState& state) const = 0;

    virtual ~IrGraphProcessor() = default;
};
