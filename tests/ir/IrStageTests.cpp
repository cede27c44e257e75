/*
 * Tests the four IR stage processors and the Resample function they use. Helpers build constant or
 * ramp buffers, run one stage on a boxed input with a given state, and compare buffers sample by
 * sample. The base stage takes its IR from state.baseIr rather than from its input, so RunBase
 * fills the state and passes an empty buffer. Each test pins down a stage's output length and
 * chosen sample values for given parameters, with the arithmetic in the comments.
 */
#include "foundation/Resample.h"
#include "ir/BaseIrProcessor.h"
#include "ir/ResamplerProcessor.h"
#include "ir/ReverbTimeProcessor.h"
#include "ir/TimeProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Buffer = juce::AudioBuffer<float>;

Buffer Filled (int channels, int length, float value)
{
    Buffer buffer (channels, length);

    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, length);

    return buffer;
}

// Sample i of channel c is 0.001 × (i + 1) × (c + 1), so every sample is nonzero and each channel
// differs. Any leading silence in a stage's output must therefore come from the stage.
Buffer Ramp (int channels, int length)
{
    Buffer buffer (channels, length);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample (channel, i,
                              0.001f * static_cast<float> (i + 1) * static_cast<float> (channel + 1));

    return buffer;
}

// Moves the input into a box, as stages take it, and returns whatever the stage wrote into an
// empty output buffer.
Buffer RunStage (const IrGraphProcessor& stage, Buffer input, const IrGraphState& state)
{
    Buffer output;
    stage.Process (MakeBox<Buffer> (std::move (input)), output, state);
    return output;
}

// The input buffer is left empty: this stage reads the IR and both rates from the state.
Buffer RunBase (Buffer baseIr, double irRate, double engineRate)
{
    IrGraphState state;
    state.baseIr = MakeBox<Buffer> (std::move (baseIr));
    state.irSampleRate = irRate;
    state.engineSampleRate = engineRate;
    return RunStage (BaseIrProcessor(), {}, state);
}

// Exact comparison with no tolerance, for stages expected to pass a buffer through untouched.
bool Equal (const Buffer& a, const Buffer& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (channel, i) != b.getSample (channel, i))
                return false;

    return true;
}
} // namespace

TEST (BaseIrProcessor, NormalisesByPeakRmsAndLength)
{
    // Peak 1 and RMS 0.01 over 96000 samples: g = 1 × 5 × 0.5 × 10^-0.6.
    constexpr int length = 96000;
    Buffer ir (2, length);
    ir.clear();
    ir.setSample (0, 0, 1.0f);
    // Chosen so that channel 0's total energy is 0.01² × 96000 = 9.6. The first sample supplies 1,
    // so each of the other 95999 samples is about 0.009465.
    const auto rest = static_cast<float> (std::sqrt ((0.01 * 0.01 * length - 1.0) / (length - 1)));
    juce::FloatVectorOperations::fill (ir.getWritePointer (0) + 1, rest, length - 1);
    juce::FloatVectorOperations::fill (ir.getWritePointer (1), 0.001f, length);

    const auto out = RunBase (ir, 48000.0, 48000.0);

    ASSERT_EQ (out.getNumSamples(), length);
    const auto gain = out.getSample (0, 0);
    // 1 × 5 × 0.5 × 10^-0.6 = 2.5 × 0.2512, about 0.628.
    EXPECT_NEAR (gain, 0.628f, 0.001f);
    // Channel 1 is scaled by the same gain as channel 0.
    EXPECT_NEAR (out.getSample (1, 100), 0.001f * gain, 1e-7f);

    // Below one second at 48 kHz the length factor stops at 1.2.
    const auto shortGain = RunBase (Filled (1, 4800, 0.5f), 48000.0, 48000.0).getSample (0, 7) / 0.5f;
    const auto secondGain = RunBase (Filled (1, 48000, 0.5f), 48000.0, 48000.0).getSample (0, 7) / 0.5f;
    // 4800 samples is 0.1 s and 48000 is 1 s at 48 kHz. Dividing sample 7 by the 0.5 input
    // recovers each gain, and their ratio isolates the length factor.
    EXPECT_NEAR (shortGain / secondGain, 1.2f, 1e-5f);

    // A quiet lone click would need a gain of thousands: it is clamped to 4.
    Buffer click (1, length);
    click.clear();
    click.setSample (0, 10, 0.01f);
    // The clamped gain of 4 turns the 0.01 click into 0.04.
    EXPECT_NEAR (RunBase (click, 48000.0, 48000.0).getSample (0, 10), 0.04f, 1e-7f);
}

TEST (BaseIrProcessor, SilentIrStaysSilent)
{
    // The IR rate differs from the engine rate, so the silent IR also passes through resampling.
    const auto out = RunBase (Filled (2, 1000, 0.0f), 44100.0, 48000.0);

    ASSERT_GT (out.getNumSamples(), 0);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (out.getMagnitude (channel, 0, out.getNumSamples()), 0.0f);
}

TEST (BaseIrProcessor, ResamplesToTheEngineRate)
{
    constexpr int length = 10000;
    const auto ratio = static_cast<float> (48000.0 / 44100.0);
    const auto out = RunBase (Filled (1, length, 0.25f), 48000.0, 44100.0);

    // The ratio is about 1.0884, and 10000 / 1.0884 is about 9187.5, so the output has ceil of
    // that, 9188 samples.
    EXPECT_EQ (out.getNumSamples(), static_cast<int> (std::ceil (static_cast<float> (length) / ratio)));
    EXPECT_NEAR (out.getNumSamples(), 0.919 * length, 2.0);

    // The same rates only normalise; an engine without a rate leaves the length alone.
    EXPECT_EQ (RunBase (Filled (1, length, 0.25f), 48000.0, 48000.0).getNumSamples(), length);
    // An engine rate of 0 means no resampling rather than a division by zero.
    EXPECT_EQ (RunBase (Filled (1, length, 0.25f), 48000.0, 0.0).getNumSamples(), length);
}

TEST (ReverbTimeProcessor, ShortensAndFadesAlongAParabola)
{
    const ReverbTimeProcessor stage;
    IrGraphState state;

    state.reverbTime = 0.5f;
    // Reverb time 0.5 keeps half of 1000 samples, and gain at position i is 1 - (i/500)². At i =
    // 250 this gives 1 - 0.25 = 0.75, and the first sample stays at 1.
    const auto half = RunStage (stage, Filled (2, 1000, 1.0f), state);
    ASSERT_EQ (half.getNumSamples(), 500);
    EXPECT_EQ (half.getSample (1, 0), 1.0f);
    EXPECT_NEAR (half.getSample (0, 250), 0.75f, 1e-6f);
    EXPECT_NEAR (half.getSample (1, 499), 1.0f - (499.0f / 500.0f) * (499.0f / 500.0f), 1e-6f);

    state.reverbTime = 0.0f;
    // A reverb time of zero still leaves one sample.
    EXPECT_EQ (RunStage (stage, Filled (2, 1000, 1.0f), state).getNumSamples(), 1);

    state.reverbTime = 1.0f;
    EXPECT_TRUE (Equal (RunStage (stage, Ramp (2, 1000), state), Ramp (2, 1000)));
}

TEST (ResamplerProcessor, StretchesAndCompressesInTime)
{
    const ResamplerProcessor stage;
    IrGraphState state;
    state.engineSampleRate = 48000.0;
    constexpr int length = 3000;

    state.resample = 100.0f;
    // A resample value of 100 must return the input exactly.
    EXPECT_TRUE (Equal (RunStage (stage, Ramp (2, length), state), Ramp (2, length)));

    state.resample = 50.0f;
    const auto stretched = RunStage (stage, Filled (2, length, 1.0f), state);
    // 50 doubles the length, from 3000 to 6000 samples.
    EXPECT_EQ (stretched.getNumSamples(), 2 * length);
    // A constant passes the low-pass and the interpolator unchanged, away from the edges.
    EXPECT_NEAR (stretched.getSample (1, length), 1.0f, 1e-3f);

    state.resample = 150.0f;
    const auto compressed = RunStage (stage, Filled (2, length, 1.0f), state);
    // 150 divides the length by 1.5: 3000 / 1.5 = 2000.
    EXPECT_EQ (compressed.getNumSamples(), static_cast<int> (std::ceil (length / 1.5f)));
    EXPECT_NEAR (compressed.getSample (0, length / 3), 1.0f, 1e-3f);
}

TEST (Resample, PlainModeKeepsAConstantAndLeavesTheUnfilledTailSilent)
{
    Buffer out;
    // 1001 / 1.5 is not whole: the last of the ceil(...) samples is never produced.
    Resample (Filled (1, 1001, 1.0f), out, 1.5f, 48000.0f, ResampleMode::plain);

    // 1001 / 1.5 is about 667.3, so the buffer has 668 samples with the last at index 667.
    ASSERT_EQ (out.getNumSamples(), 668);
    EXPECT_EQ (out.getSample (0, 667), 0.0f);
    // A constant comes through from the first samples to the last produced one (the windowed
    // sinc's table passes DC within about 1 %; going down in rate, the low-pass's edges ring a little).
    EXPECT_NEAR (out.getSample (0, 300), 1.0f, 0.015f);
    EXPECT_NEAR (out.getSample (0, 660), 1.0f, 0.05f);
}

TEST (Resample, PlainModeKeepsAnImpulseInPlaceAtEveryRateAndDropsWhatWouldAlias)
{
    // An impulse at 10 ms must stay at 10 ms whatever the two rates: a late one would make the
    // same IR sound different at 44.1 and 48 kHz and comb with the dry signal.
    const struct
    {
        double from, to;
    } cases[] = { { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 96000.0, 48000.0 }, { 22050.0, 48000.0 } };

    for (const auto& c : cases)
    {
        // The impulse sits at 10 ms in a 50 ms buffer, for example sample 441 at 44.1 kHz. At 48
        // kHz the peak is expected at sample 480, give or take one.
        const auto position = static_cast<int> (c.from * 0.01);
        Buffer impulse (1, static_cast<int> (c.from * 0.05));
        impulse.clear();
        impulse.setSample (0, position, 1.0f);

        Buffer out;
        Resample (impulse, out, static_cast<float> (c.from / c.to), static_cast<float> (c.from),
                  ResampleMode::plain);

        const auto* data = out.getReadPointer (0);
        const auto peak = std::max_element (data, data + out.getNumSamples(),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); })
                          - data;
        // The peak is the largest magnitude, so a filter's negative ringing cannot be mistaken for
        // the impulse.
        EXPECT_NEAR (static_cast<double> (peak), c.to * 0.01, 1.0) << c.from << " -> " << c.to;
    }

    // 30 kHz at 96 kHz has no place at 44.1 kHz: it must not fold back to 14.1 kHz.
    Buffer tone (1, 9600);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (
            0, i,
            std::sin (2.0f * juce::MathConstants<float>::pi * 30000.0f * static_cast<float> (i) / 96000.0f));

    Buffer out;
    Resample (tone, out, 96000.0f / 44100.0f, 96000.0f, ResampleMode::plain);
    // 30 kHz is above 44.1 kHz's Nyquist of 22.05 kHz. A full-scale sine has an RMS of about
    // 0.707, so below 0.05 means the tone is almost gone. The first and last 1000 samples are
    // skipped to leave out edge ringing.
    EXPECT_LT (out.getRMSLevel (0, 1000, out.getNumSamples() - 2000), 0.05f);
}

TEST (TimeProcessor, TrimsFadesInAndDelays)
{
    const TimeProcessor stage;

    const struct
    {
        const char* name;
        int length;
        float trim;
        float attack;
        float predelay;
        int expectedLength;
        int firstSound;
    } cases[] = {
        { "nothing to do", 1000, 0.0f, 0.0f, 0.0f, 1000, 0 },
        { "trim 1 keeps one sample", 1000, 1.0f, 0.0f, 0.0f, 1, 0 },
        { "trim ties to even, down", 10, 0.25f, 0.0f, 0.0f, 8, 0 },
        { "trim ties to even, up", 14, 0.25f, 0.0f, 0.0f, 10, 0 },
        { "250 ms at 48 kHz", 1000, 0.0f, 0.0f, 250.0f, 13000, 12000 },
        { "10 ms at 48 kHz lies just below 480", 1000, 0.0f, 0.0f, 10.0f, 1479, 479 },
        { "attack silences the first sample", 1000, 0.0f, 0.5f, 0.0f, 1000, 1 },
    };

    // Trim removes that fraction of the samples from the start: 0.25 of 10 is 2.5, rounded to even
    // 2, keeping 8, while 0.25 of 14 is 3.5, rounded to 4, keeping 10. Predelay prepends silence,
    // so 250 ms at 48 kHz adds 12000 samples.
    for (const auto& c : cases)
    {
        IrGraphState state;
        state.engineSampleRate = 48000.0;
        state.trim = c.trim;
        state.attack = c.attack;
        state.predelay = c.predelay;

        const auto out = RunStage (stage, Ramp (2, c.length), state);
        ASSERT_EQ (out.getNumSamples(), c.expectedLength) << c.name;

        int first = 0;
        // The ramp has no zeros, so the first nonzero sample of channel 1 counts the silence added
        // by predelay or attack.
        while (first < out.getNumSamples() && out.getSample (1, first) == 0.0f)
            ++first;
        EXPECT_EQ (first, c.firstSound) << c.name;
    }

    // Trim 1 keeps the very last sample.
    IrGraphState state;
    state.trim = 1.0f;
    // Trim 1 keeps exactly one sample, the input's last.
    EXPECT_EQ (RunStage (stage, Ramp (1, 1000), state).getSample (0, 0), Ramp (1, 1000).getSample (0, 999));

    // Attack 1 fades the whole remaining IR in from silence, linearly.
    state.trim = 0.5f;
    state.attack = 1.0f;
    const auto faded = RunStage (stage, Filled (1, 1000, 1.0f), state);
    ASSERT_EQ (faded.getNumSamples(), 500);
    EXPECT_EQ (faded.getSample (0, 0), 0.0f);
    EXPECT_NEAR (faded.getSample (0, 250), 0.5f, 1e-6f);
    // Trim 0.5 keeps 500 samples and attack 1 scales sample i by i/500, giving 0 at i = 0, 0.5 at
    // 250 and 499/500 at 499.
    EXPECT_NEAR (faded.getSample (0, 499), 499.0f / 500.0f, 1e-6f);
}
