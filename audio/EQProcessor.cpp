/*
 * Runs a low and a high IIR shelf on every channel and changes their gains by rewriting their
 * coefficients in place. The constructor builds flat shelves at the default rate, so the filters
 * have coefficients before prepare. prepare stores the host's rate, redesigns both shelves flat at
 * that rate and then prepares the filters.
 */
#include "audio/EQProcessor.h"

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;
using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;
} // namespace

EQProcessor::EQProcessor()
{
    // Each shelf owns one coefficient object for its whole life; later changes overwrite it in place.
    lowShelf.state = new Coefficients (
        ArrayCoefficients::makeLowShelf (processSpec.sampleRate, lowShelfFrequency, q, 1.0f));
    highShelf.state = new Coefficients (
        ArrayCoefficients::makeHighShelf (processSpec.sampleRate, highShelfFrequency, q, 1.0f));
}

EQProcessor::~EQProcessor() = default;

void EQProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    processSpec = spec;
    // This must follow the store above, because SetGains designs with processSpec's sample rate;
    // it also returns both shelves to flat.
    SetGains (1.0f, 1.0f);
    lowShelf.prepare (spec);
    highShelf.prepare (spec);
}

// Assigning through state copies the new values into the existing coefficient object rather than
// replacing it.
void EQProcessor::SetGains (float bassGain, float trebleGain) noexcept
{
    *lowShelf.state =
        ArrayCoefficients::makeLowShelf (processSpec.sampleRate, lowShelfFrequency, q, bassGain);
    *highShelf.state =
        ArrayCoefficients::makeHighShelf (processSpec.sampleRate, highShelfFrequency, q, trebleGain);
}

void EQProcessor::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    const bool bypassed = context.isBypassed;

    // A bypassed context skips both shelves, so the block passes through unchanged.
    if (!lowShelfBypassed && !bypassed)
        lowShelf.process (context);

    if (!highShelfBypassed && !bypassed)
        highShelf.process (context);
}

void EQProcessor::reset()
{
    lowShelf.reset();
    highShelf.reset();
}
