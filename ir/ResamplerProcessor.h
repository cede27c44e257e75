#pragma once

#include "ir/IrGraphProcessor.h"

/** Stretches (resample below 100 %) or compresses (above 100 %) the IR in time, low-passing first so that
   compressing does not alias.

    Stateless; any IR-engine worker thread. */
class ResamplerProcessor final : public IrGraphProcessor
{
public:
    void Process (const Box<juce::AudioBuffer<float>>& input, juce::AudioBuffer<float>& output,
                  const IrGraphState& state) const override;
};
