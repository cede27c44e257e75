/*
 * Checks EQProcessor's low and high shelves by feeding it sines, noise and changing gains. Every
 * test calls Prepare before any processing and then goes through 480-sample blocks, setting the
 * gains before each block. The first test measures steady-state gain as the RMS difference in dB
 * between output and input. The second expects flat shelves to pass noise unchanged. The third
 * runs a reference pair of double-precision biquads beside the processor, so any loss of filter
 * state at a gain change shows up as a sample mismatch.
 */
#include "audio/EQProcessor.h"
#include "plugin/PluginParameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

// Fills every channel with the same 0.25-amplitude sine, with phase taken from the sample index at
// the fixed 48 kHz rate. At 10 kHz that gives 4.8 samples per cycle, and at 50 Hz it gives 960.
juce::AudioBuffer<float> Sine (double frequency, int samples, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (channel, i,
                              0.25f
                                  * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi
                                                                  * frequency * i / sampleRate)));
    return buffer;
}

/** Runs a buffer through a prepared equaliser block by block at the given shelf gains in dB. */
void Equalise (EQProcessor& equaliser, juce::AudioBuffer<float>& buffer, float bassDb, float trebleDb)
{
    // Gains are set again before every block, exactly as a caller would before each process call.
    // The buffers passed in here are 48000 and 4800 samples long, so they split into whole
    // 480-sample blocks.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto sub = block.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (blockSize));
        equaliser.SetGains (PluginParameters::DecibelsToGain (bassDb),
                            PluginParameters::DecibelsToGain (trebleDb));
        equaliser.process (juce::dsp::ProcessContextReplacing<float> (sub));
    }
}

// Measures only channel 0 from `from` to the end. Subtracting two of these values gives a gain in
// dB; for example, an output RMS twice the input's gives about +6.02.
double RmsDb (const juce::AudioBuffer<float>& buffer, int from)
{
    return juce::Decibels::gainToDecibels (
        static_cast<double> (buffer.getRMSLevel (0, from, buffer.getNumSamples() - from)));
}

void Prepare (EQProcessor& equaliser)
{
    // The spec is sample rate, largest block and channel count. The processor is prepared for
    // stereo blocks of at most 480 samples.
    equaliser.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });
}
} // namespace

TEST (EQProcessor, ShelvesRaiseOnlyTheirOwnBand)
{
    const struct
    {
        float bass;
        float treble;
        double frequency;
        double expectedDb;
        double tolerance;
    } cases[] = {
        { 0.0f, 0.0f, 50.0, 0.0, 1.0e-4 }, { 0.0f, 0.0f, 10000.0, 0.0, 1.0e-4 },
        { 6.0f, 0.0f, 50.0, 6.0, 0.3 },    { 6.0f, 0.0f, 10000.0, 0.0, 0.3 },
        { 0.0f, 6.0f, 10000.0, 6.0, 0.3 }, { 0.0f, 6.0f, 50.0, 0.0, 0.3 },
        { -6.0f, 6.0f, 50.0, -6.0, 0.3 },  { -6.0f, 6.0f, 10000.0, 6.0, 0.3 },
    };

    for (const auto& c : cases)
    {
        EQProcessor equaliser;
        Prepare (equaliser);
        // One second of signal at 48 kHz. The 9600 samples skipped below are the first 0.2 s.
        auto input = Sine (c.frequency, 48000);
        auto output = input;
        Equalise (equaliser, output, c.bass, c.treble);

        // Skip the first 0.2 s: the filters' own settling is not the steady-state gain.
        const double gain = RmsDb (output, 9600) - RmsDb (input, 9600);
        EXPECT_NEAR (gain, c.expectedDb, c.tolerance)
            << "bass " << c.bass << ", treble " << c.treble << ", " << c.frequency << " Hz";
    }
}

TEST (EQProcessor, FlatShelvesPassTheSignalUnchanged)
{
    EQProcessor equaliser;
    Prepare (equaliser);
    // Fixed seed, so the noise, uniform in [-0.5, 0.5), is the same on every run.
    juce::Random random (3);
    juce::AudioBuffer<float> input (2, 4800);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 4800; ++i)
            input.setSample (channel, i, random.nextFloat() - 0.5f);

    auto output = input;
    Equalise (equaliser, output, 0.0f, 0.0f);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 4800; ++i)
            ASSERT_NEAR (output.getSample (channel, i), input.getSample (channel, i), 1.0e-5f);
}

TEST (EQProcessor, GainChangeKeepsTheFiltersHistory)
{
    // The equaliser must continue from its state with the new coefficients: compare it with a
    // double-precision transposed direct-form biquad pair that carries its state across each
    // change. A reset at a change would restart from zero state and miss by far more.
    struct Biquad
    {
        // Holds b0, b1, b2, a1 and a2, each already divided by a0. s1 and s2 are the two state
        // values carried from sample to sample.
        std::array<double, 5> c {};
        double s1 = 0, s2 = 0;

        void Set (const std::array<float, 6>& raw)
        {
            // In the six-value array the feedforward terms come first, and a0 sits at index 3
            // between b2 and a1.
            const double a0 = raw[3];
            c = { raw[0] / a0, raw[1] / a0, raw[2] / a0, raw[4] / a0, raw[5] / a0 };
        }
        // Transposed direct form II: the output uses only b0 and s1, then both state values are
        // updated from the new input and output.
        double Next (double x)
        {
            const double y = c[0] * x + s1;
            s1 = c[1] * x - c[3] * y + s2;
            s2 = c[2] * x - c[4] * y;
            return y;
        }
    } low, high;

    using Arrays = juce::dsp::IIR::ArrayCoefficients<float>;
    EQProcessor equaliser;
    Prepare (equaliser);
    // A single channel of four 480-sample blocks, each processed with a different bass gain.
    auto buffer = Sine (200.0, blockSize * 4, 1);
    const auto input = buffer;
    const float bassSteps[] = { 3.0f, 6.0f, -4.0f, 2.0f };

    for (int b = 0; b < 4; ++b)
    {
        const float bassGain = PluginParameters::DecibelsToGain (bassSteps[b]);
        // New reference coefficients for each block, while s1 and s2 keep their values from the
        // previous block.
        low.Set (Arrays::makeLowShelf (sampleRate, 1000.0f, 1.0f, bassGain));
        high.Set (Arrays::makeHighShelf (sampleRate, 1500.0f, 1.0f, 1.0f));

        juce::dsp::AudioBlock<float> block (buffer);
        auto sub = block.getSubBlock (static_cast<size_t> (b * blockSize), static_cast<size_t> (blockSize));
        equaliser.SetGains (bassGain, 1.0f);
        equaliser.process (juce::dsp::ProcessContextReplacing<float> (sub));

        for (int i = b * blockSize; i < (b + 1) * blockSize; ++i)
        {
            const double expected = high.Next (low.Next (input.getSample (0, i)));
            // The comparison is made in double precision, so the 1e-5 margin covers only the
            // processor's float rounding.
            ASSERT_NEAR (buffer.getSample (0, i), expected, 1.0e-5) << "sample " << i;
        }
    }
}
