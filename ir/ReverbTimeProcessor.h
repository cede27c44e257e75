#pragma once

#include "ir/IrGraphProcessor.h"

/** Shortens the IR to reverbTime of its length and fades the kept part out along a parabola, so a short
   reverb still ends smoothly. Reverb time 1 passes the IR unchanged.

    Stateless; any IR-engine worker thread. */
class ReverbTimeProcessor final : public IrGraphProcessor
{
public:
    void Process (const Box<juce::AudioBuffer<float>>& input, juce::AudioBuffer<float>& output,
                  const IrGraphState& state) const override;
};
