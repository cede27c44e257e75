#pragma once

#include <juce_dsp/juce_dsp.h>

/** The wet path's tone control: a low shelf (1 kHz) driven by Bass, then a high shelf (1.5 kHz)
    driven by Treble, on every channel.

    prepare and reset run on the message thread while the host is not processing. SetGains and
    process run on the audio thread once per block: new coefficients are written into the shelves'
    existing coefficient objects, so a gain change allocates nothing, takes no lock and keeps the
    filters' history (no click). */
class EQProcessor final : public juce::dsp::ProcessorBase
{
public:
    EQProcessor();
    ~EQProcessor() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) override;
    void reset() override;

    /** Linear shelf gains (1 = flat). */
    void SetGains (float bassGain, float trebleGain) noexcept;

private:
    using Shelf =
        juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    Shelf highShelf;
    Shelf lowShelf;
    bool lowShelfBypassed = false;
    bool highShelfBypassed = false;
    juce::dsp::ProcessSpec processSpec { 44100.0, 0, 0 };
    float q = 1.0f;
    float lowShelfFrequency = 1000.0f;
    float highShelfFrequency = 1500.0f;
};
