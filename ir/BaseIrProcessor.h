#pragma once

#include "ir/IrGraphProcessor.h"

/** Adapts the base IR to the engine's sample rate (windowed-sinc resampling) and normalises its loudness, so
   that every IR plays at a similar level whatever its length and recording gain. Reads baseIr, irSampleRate
   and engineSampleRate; ignores its input.

    Stateless; any IR-engine worker thread. */
class BaseIrProcessor final : public IrGraphProcessor
{
public:
    void Process (const Box<juce::AudioBuffer<float>>& input, juce::AudioBuffer<float>& output,
                  const IrGraphState& state) const override;
};
