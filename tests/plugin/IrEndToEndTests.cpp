// An IR loaded from a user vessa on disk, through the real processor: what the host hears is the
// input convolved with exactly what the four IR stages rendered.

#include "ir/IrTestSupport.h"
#include "library/LibraryTestSupport.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 256;

// The fixed seed makes the noise the same on every run. The envelope exp(-i/400) has fallen to
// about 0.00055 by sample 3000.
juce::AudioBuffer<float> DecayingNoise (int channels, int length)
{
    juce::Random random (17);
    juce::AudioBuffer<float> ir (channels, length);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            ir.setSample (channel, i,
                          (random.nextFloat() * 2.0f - 1.0f) * std::exp (static_cast<float> (-i) / 400.0f));
    return ir;
}
} // namespace

TEST (IrEndToEnd, TheWetImpulseResponseIsTheRenderedIr)
{
    const juce::TemporaryFile folder;
    const auto vessa = folder.getFile();
    ASSERT_TRUE (vessa.getChildFile ("impulse_responses/Room").createDirectory());
    ASSERT_TRUE (IrTestSupport::WriteAudioFile (vessa.getChildFile ("impulse_responses/Room/centre.wav"),
                                                DecayingNoise (2, 3000), 44100.0));

    const auto selection = LibraryTestSupport::UserIrSelection (vessa, "Room", "Room");

    AudioPluginAudioProcessor processor;
    auto& core = processor.GetCore();
    IrTestSupport::RenderRecorder recorder;
    core.irEngine.AddListener (&recorder);

    processor.setRateAndBufferSizeDetails (hostRate, blockSize);
    processor.prepareToPlay (hostRate, blockSize);
    *core.parameters.dryWetMix = 100.0f;
    *core.parameters.predelay = 10.0f;
    *core.parameters.reverbTime = 80.0f;

    juce::MidiBuffer midi;
    // Splits a buffer into blockSize chunks. Each view wraps the buffer's own write pointers at
    // offset start, so processing happens in place. The last chunk may be shorter than blockSize.
    const auto process = [&] (juce::AudioBuffer<float>& buffer)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int samples = std::min (blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, samples);
            processor.processBlock (view, midi);
        }
    };

    std::optional<bool> loaded;
    core.loadController.Load (selection, [&] (bool success) { loaded = success; });

    // Like a host, keep the audio running while the IR arrives.
    juce::AudioBuffer<float> block (2, blockSize);
    // Waiting for a render whose predelay is 10 ensures the IR used is the one shaped by the
    // parameters set above, not an earlier render.
    ASSERT_TRUE (IrTestSupport::PumpUntil (
        [&]
        {
            block.clear();
            process (block);
            return loaded.has_value() && !recorder.renders.empty()
                   && recorder.renders.back().state.predelay == 10.0f && core.IsSettled();
        }));
    ASSERT_TRUE (*loaded);

    // Let the gains settle and the convolver arrive on the audio thread, then send one impulse.
    juce::AudioBuffer<float> silence (2, static_cast<int> (hostRate * 0.25));
    silence.clear();
    process (silence);

    const auto& rendered = *recorder.renders.back().ir;
    ASSERT_EQ (rendered.getNumChannels(), 2);
    EXPECT_GT (rendered.getNumSamples(), 3000) << "the 44.1 kHz IR is resampled up to 48 kHz";

    // The 512 samples past the rendered length check that nothing rings on once the IR has ended.
    juce::AudioBuffer<float> impulse (2, rendered.getNumSamples() + 512);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    process (impulse);

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_NEAR (impulse.getSample (channel, i), rendered.getSample (channel, i), 1.0e-5f)
                << "channel " << channel << ", sample " << i;
        EXPECT_LT (impulse.getMagnitude (channel, rendered.getNumSamples(), 512), 1.0e-6f);
    }

    // The recorder is destroyed before the processor, so it is detached here and the engine is not
    // left holding it.
    core.irEngine.RemoveListener (&recorder);
}
