/*
 * Simulates a loudspeaker heard by a microphone. Feed copies the processor's output into `heard`
 * and convolves it in place with the response. AddTo then mixes `heard` and a faint noise into the
 * next input block, so the pair must be called once per block in the order AddTo, process, Feed.
 */
#include "TestRoom.h"

TestRoom::TestRoom (juce::AudioBuffer<float> response, double sampleRate, int blockSize, int channels)
    : heard (channels, blockSize)
{
    // Cleared so that an AddTo before the first Feed adds only silence.
    heard.clear();
    const auto stereo = response.getNumChannels() >= 2 ? juce::dsp::Convolution::Stereo::yes
                                                       : juce::dsp::Convolution::Stereo::no;
    convolution.prepare (
        { sampleRate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (channels) });
    // No trimming or normalising, so the room's level is that of the response as recorded.
    convolution.loadImpulseResponse (std::move (response), sampleRate, stereo,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
}

void TestRoom::Feed (const juce::AudioBuffer<float>& played)
{
    const auto channels = std::min (heard.getNumChannels(), played.getNumChannels());
    const auto samples = std::min (heard.getNumSamples(), played.getNumSamples());
    // Cleared so that channels the output lacks stay silent.
    heard.clear();

    for (int channel = 0; channel < channels; ++channel)
        heard.copyFrom (channel, 0, played, channel, 0, samples);

    juce::dsp::AudioBlock<float> block (heard);
    // Only the first two channels go through the convolution.
    auto stereo = block.getSubsetChannelBlock (0, static_cast<size_t> (std::min (2, heard.getNumChannels())));
    convolution.process (juce::dsp::ProcessContextReplacing<float> (stereo));
}

void TestRoom::AddTo (juce::AudioBuffer<float>& input, int inputChannels)
{
    // Uniform noise of this peak has an RMS of -80 dBFS.
    constexpr float noisePeak = 1.0e-4f * 1.7320508f;
    const auto samples = std::min (heard.getNumSamples(), input.getNumSamples());

    for (int channel = 0; channel < std::min (inputChannels, input.getNumChannels()); ++channel)
    {
        // The modulo lets one heard channel serve several inputs.
        input.addFrom (channel, 0, heard, channel % heard.getNumChannels(), 0, samples);

        for (int i = 0; i < samples; ++i)
            input.getWritePointer (channel)[i] += noisePeak * (2.0f * random.nextFloat() - 1.0f);
    }
}
