/*
 * Tests the processor's signal graph without an IR: the dry path, the equalised wet path, the
 * output gain ramp, the input gain floor and the meters. Host sets a bus layout, prepares the
 * processor at 48 kHz with 256-sample blocks and processes buffers in place, block by block.
 * Settle feeds a quarter second of silence so parameter changes made before it have finished
 * smoothing. Each test sets parameters, settles when the start must be steady, then compares
 * processed noise or constants against an expected signal.
 */
#include "audio/EQProcessor.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** A real processor prepared as a host would prepare it, fed block by block. */
struct Host
{
    AudioPluginAudioProcessor processor;
    // A reference into processor, valid only while processor lives.
    PluginParameters& parameters = processor.GetCore().parameters;
    juce::MidiBuffer midi;

    explicit Host (const juce::AudioChannelSet& input = juce::AudioChannelSet::stereo(),
                   const juce::AudioChannelSet& output = juce::AudioChannelSet::stereo())
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        // A refused layout is reported but does not stop the constructor, so the test still runs
        // on whatever layout the processor kept.
        EXPECT_TRUE (processor.setBusesLayout (layout));
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** Processes the buffer in place, in host blocks. */
    void Process (juce::AudioBuffer<float>& buffer)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int samples = std::min (blockSize, buffer.getNumSamples() - start);
            // Uses the buffer's own channel count, so any width reaches processBlock unchanged.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                           samples);
            processor.processBlock (view, midi);
        }
    }

    /** Lets the gain ramps and the mixer's smoothing settle on silence. */
    void Settle()
    {
        // Always two channels and 12000 samples, whatever the bus layout.
        juce::AudioBuffer<float> silence (2, static_cast<int> (sampleRate * 0.25));
        silence.clear();
        Process (silence);
    }
};

juce::AudioBuffer<float> Noise (int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, samples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (channel, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}
} // namespace

TEST (AudioGraph, AllDryAtUnityGainIsTheInput)
{
    Host host;
    *host.parameters.dryWetMix = 0.0f;
    *host.parameters.bass = 6.0f; // the equaliser must not touch the dry path
    host.Settle();

    auto buffer = Noise (4096, 1);
    // A copy taken before processing, since Process overwrites buffer in place.
    const auto input = buffer;
    host.Process (buffer);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 4096; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (channel, i), input.getSample (channel, i))
                << channel << ", " << i;
}

TEST (AudioGraph, AllWetWithoutAnIrIsTheEqualisedInput)
{
    Host host;
    *host.parameters.dryWetMix = 100.0f;
    *host.parameters.bass = 6.0f;
    *host.parameters.treble = -3.0f;
    host.Settle();

    // A separate equaliser given the same gains and block boundaries as the host yields the
    // expected wet signal.
    EQProcessor reference;
    reference.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });

    auto buffer = Noise (4096, 2);
    auto expected = buffer;
    host.Process (buffer);

    for (int start = 0; start < 4096; start += blockSize)
    {
        juce::dsp::AudioBlock<float> block (expected);
        auto sub = block.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (blockSize));
        reference.SetGains (PluginParameters::DecibelsToGain (6.0f),
                            PluginParameters::DecibelsToGain (-3.0f));
        reference.process (juce::dsp::ProcessContextReplacing<float> (sub));
    }

    // The reference starts from silence too: the host's settle pass only fed it zeros.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (buffer.getSample (channel, i), expected.getSample (channel, i), 1.0e-5f)
                << channel << ", " << i;
}

TEST (AudioGraph, OutputStepToSilenceFadesLinearlyOverATenthOfASecond)
{
    Host host;
    *host.parameters.dryWetMix = 0.0f;
    host.Settle();
    *host.parameters.outputGain = -100.0f;

    // A constant 1 makes the output equal the gain itself. 4800 samples is 0.1 s at 48 kHz: the
    // expected ramp is 1 - 1/4800 at sample 0 and reaches 0 at sample 4799, then the last 1200
    // samples stay near silence, as -100 dB is within the 1e-4 tolerance.
    juce::AudioBuffer<float> buffer (2, 6000);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, 6000);
    host.Process (buffer);

    for (int i = 0; i < 6000; ++i)
    {
        const float expected = i < 4800 ? 1.0f - static_cast<float> (i + 1) / 4800.0f : 0.0f;
        ASSERT_NEAR (buffer.getSample (0, i), expected, 1.0e-4f) << "sample " << i;
        // Both channels must follow the same ramp sample for sample.
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
    }
}

TEST (AudioGraph, InputAtTheBottomSilencesBothPaths)
{
    Host host;
    *host.parameters.inputGain = -100.0f;
    host.Settle();

    auto buffer = Noise (2048, 3);
    host.Process (buffer);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (buffer.getMagnitude (channel, 0, 2048), 0.0f);
}

TEST (AudioGraph, MetersSeeInputAndOutputOfTheirBuses)
{
    // Mono in, stereo out, so one input meter and two output meters, all zero before any audio.
    Host host (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo());
    auto& core = host.processor.GetCore();

    EXPECT_EQ (
        ChannelMeterGroup::MeteringJson (core.inputMeters, core.outputMeters),
        R"([[{"isClipping":false,"peakValue":0.0}],[{"isClipping":false,"peakValue":0.0},{"isClipping":false,"peakValue":0.0}]])");

    *host.parameters.dryWetMix = 0.0f;
    *host.parameters.outputGain = -6.0f;
    host.Settle();
    // Reading a peak clears it, so these reads discard what the settle pass left.
    core.inputMeters.ReadPeak (0);
    core.outputMeters.ReadPeak (0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    // Meters hold magnitudes, so this -0.5 reads as 0.5 at the input.
    buffer.setSample (0, 10, -0.5f);
    host.Process (buffer);

    EXPECT_FLOAT_EQ (*core.inputMeters.ReadPeak (0), 0.5f);
    EXPECT_NEAR (*core.outputMeters.ReadPeak (1), 0.5f * PluginParameters::DecibelsToGain (-6.0f), 1.0e-6f)
        << "the mono input reaches the second output channel";
}
