/*
 * Tests the audio engine inside a real plug-in processor. An impulse response handed to the engine
 * as a finished render is built into a convolver off the audio thread and picked up by the next
 * block, after which the wet output must equal a direct convolution. WetHost prepares the
 * processor at 48 kHz with 256-sample blocks and the mix fully wet, so the output is the wet path
 * alone. Other tests cover an IR whose layout does not fit, an empty IR, the convolver spec made
 * from a state, and a check that processing with a loaded IR neither allocates nor locks.
 */
#include "RealtimeGuard.h"
#include "ir/IrTestSupport.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** A stereo processor prepared as a host would, all wet, with settled gains. */
struct WetHost
{
    AudioPluginAudioProcessor processor;
    // A reference into processor, declared after it so it binds once processor is built.
    PluginCore& core = processor.GetCore();
    juce::MidiBuffer midi;

    WetHost()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        *core.parameters.dryWetMix = 100.0f;
        // A quarter second is 12000 samples: 46 blocks of 256 and a last one of 224, enough for
        // the mix and gains to reach their targets before a test measures.
        Process (Silence (static_cast<int> (sampleRate * 0.25)));
    }

    static juce::AudioBuffer<float> Silence (int samples)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        buffer.clear();
        return buffer;
    }

    juce::AudioBuffer<float> Process (juce::AudioBuffer<float> buffer)
    {
        // Host-sized blocks: 4096 samples become 16 blocks of 256, and 300 would become 256 then
        // 44.
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int samples = std::min (blockSize, buffer.getNumSamples() - start);
            // The view shares buffer's channel pointers from start on, so processBlock writes into
            // buffer and the returned buffer holds the output.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, samples);
            processor.processBlock (view, midi);
        }
        return buffer;
    }

    /** Waits until the convolution engine has built the IR, then lets one block pick it up. */
    bool WaitForConvolver()
    {
        // Returns the pump's result instead of asserting, so each caller chooses how to fail.
        const bool built = IrTestSupport::PumpUntil ([this] { return !core.convolutionEngine.IsLoading(); });
        Process (Silence (blockSize));
        return built;
    }
};

IrGraphState StateFor (TargetFormat format, const std::string& path)
{
    IrGraphState state;
    state.targetFormat = format;
    state.irPath = path;
    return state;
}

// Seeded noise of at most 0.1 under an envelope exp(-i/800), about 0.024 by sample 3000, so every
// run builds the same short-tailed IR.
Box<juce::AudioBuffer<float>> RandomIr (int channels, int length, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> ir (channels, length);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            ir.setSample (channel, i,
                          0.1f * (random.nextFloat() * 2.0f - 1.0f)
                              * std::exp (static_cast<float> (-i) / 800.0f));
    return MakeBox<juce::AudioBuffer<float>> (std::move (ir));
}

juce::AudioBuffer<float> Noise (int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, samples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

/** out[o] = sum over IR channels routed from input channel `in` to output `o`. */
double Convolve (const juce::AudioBuffer<float>& input, int inputChannel, const juce::AudioBuffer<float>& ir,
                 int irChannel, int n)
{
    // Direct convolution at output sample n: k stops at n, so input before sample 0 counts as
    // zero; n = 0 uses tap 0 alone.
    double sum = 0.0;
    for (int k = 0; k <= n && k < ir.getNumSamples(); ++k)
        sum += static_cast<double> (ir.getSample (irChannel, k)) * input.getSample (inputChannel, n - k);
    return sum;
}
} // namespace

TEST (AudioEngine, AFittingIrMakesTheWetOutputItsConvolution)
{
    // Stereo routes L->L and R->R; true stereo adds L->R and R->L into the same outputs.
    const struct
    {
        TargetFormat format;
        int channels;
        // IR channels 0 to 3 in true stereo are L to L, L to R, R to L and R to R, which is why
        // output 0 sums IR channels 0 and 2.
        std::vector<std::pair<int, int>> routes[2]; // per output: (input channel, IR channel)
    } cases[] = {
        { TargetFormat::stereo, 2, { { { 0, 0 } }, { { 1, 1 } } } },
        { TargetFormat::trueStereo, 4, { { { 0, 0 }, { 1, 2 } }, { { 0, 1 }, { 1, 3 } } } },
    };

    for (const auto& c : cases)
    {
        WetHost host;
        const auto ir = RandomIr (c.channels, 3000, 9);
        // Handed straight to RenderFinished, as a finished render would hand it.
        host.core.audioEngine.RenderFinished (StateFor (c.format, "/hall"), ir);
        ASSERT_TRUE (host.WaitForConvolver());

        const auto input = Noise (4096, 4);
        const auto output = host.Process (input);

        for (int out = 0; out < 2; ++out)
            for (int n = 0; n < 4096; n += 7)
            {
                double expected = 0.0;
                for (const auto& [in, irChannel] : c.routes[out])
                    expected += Convolve (input, in, *ir, irChannel, n);
                ASSERT_NEAR (output.getSample (out, n), expected, 2.0e-4)
                    << "output " << out << ", sample " << n;
            }
    }
}

TEST (AudioEngine, AnIrForAnotherLayoutIsNotLoadedButRemembered)
{
    WetHost host;
    // A four-channel quadraphonic IR does not fit the stereo processor, so no build starts, yet
    // its state becomes the last state.
    host.core.audioEngine.RenderFinished (StateFor (TargetFormat::quadraphonic, "/room"),
                                          RandomIr (4, 500, 1));

    EXPECT_FALSE (host.core.convolutionEngine.IsLoading());
    const auto input = Noise (1024, 2);
    const auto output = host.Process (input);
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (output.getSample (0, i), input.getSample (0, i), 1.0e-5f)
            << "no convolver: wet is the input";

    EXPECT_EQ (host.core.audioEngine.GetLastState().irPath, "/room");
    // sameIr compares paths with the last state, so the remembered "/room" matches even though its
    // IR was never loaded.
    EXPECT_EQ (host.core.audioEngine.MakeConvolverSpec (StateFor (TargetFormat::stereo, "/room")).sameIr,
               true);
    EXPECT_EQ (host.core.audioEngine.MakeConvolverSpec (StateFor (TargetFormat::stereo, "/hall")).sameIr,
               false);
}

TEST (AudioEngine, AnEmptyIrChangesNothing)
{
    WetHost host;
    host.core.audioEngine.RenderFinished (StateFor (TargetFormat::stereo, "/first"), RandomIr (2, 100, 3));
    // A zero-length IR is ignored completely, last state included.
    host.core.audioEngine.RenderFinished (StateFor (TargetFormat::stereo, "/empty"),
                                          MakeBox<juce::AudioBuffer<float>> (2, 0));

    EXPECT_EQ (host.core.audioEngine.GetLastState().irPath, "/first");
}

TEST (AudioEngine, SpecCarriesTheRoutingAndTheInternalBlockSize)
{
    WetHost host;
    // FOA routes four inputs to four outputs one to one; the spec's block size comes from the
    // state, not from the host's 256.
    auto state = StateFor (TargetFormat::foa, "");
    state.internalBlockSize = 128;
    const auto spec = host.core.audioEngine.MakeConvolverSpec (state);

    EXPECT_EQ (spec.inputChannels, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (spec.outputChannels, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (spec.blockSize, 128);
    EXPECT_TRUE (spec.sameIr) << "an empty path equals the empty path of the default last state";
}

TEST (AudioEngine, ProcessBlockWithAnIrNeitherAllocatesNorLocks)
{
    // A partial mix and a bass boost keep the dry path, the equaliser and the convolver all in use
    // while counting.
    WetHost host;
    *host.core.parameters.dryWetMix = 40.0f;
    *host.core.parameters.bass = 3.0f;
    host.core.audioEngine.RenderFinished (StateFor (TargetFormat::stereo, "/hall"), RandomIr (2, 48000, 5));
    ASSERT_TRUE (host.WaitForConvolver());

    auto buffer = Noise (blockSize, 6);
    vessas::testing::RealtimeViolations violations;
    {
        // Counts on this thread only; the 64 blocks re-process the same buffer in place, so after
        // the first one each block is fed the previous output.
        const vessas::testing::ScopedRealtimeCheck check;
        for (int block = 0; block < 64; ++block)
            host.processor.processBlock (buffer, host.midi);
        // Read inside the scope so the counts cover those blocks alone.
        violations = check.GetViolations();
    }

    EXPECT_EQ (violations, vessas::testing::RealtimeViolations {});
}
