#pragma once

#include "ir/IrGraphProcessor.h"

/** Shapes the start of the IR: cuts the first trim of it, fades the next attack of the rest in linearly from
   silence, and prepends predelay milliseconds of silence.

    Stateless; any IR-engine worker thread. */
class TimeProcessor final : public IrGraphProcessor
{
public:
    void Process (const Box<juce::AudioBuffer<float>>& input, juce::AudioBuffer<float>& output,
                  const IrGraphState& state) const override;
};
