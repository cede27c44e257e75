#include "audio/PlayerProcessor.h"

#include "foundation/Resample.h"

#include <VessasRecordings.h>

#include <cmath>

namespace
{
struct Recording
{
    const char* data;
    int size;
};

/** In PlayerResource order. */
const Recording recordings[] = {
    { VessasRecordings::snare_mp3, VessasRecordings::snare_mp3Size },
    { VessasRecordings::voice_mp3, VessasRecordings::voice_mp3Size },
};
} // namespace

PlayerProcessor::PlayerProcessor (NotificationQueue& notificationQueueToUse)
    : notificationQueue (notificationQueueToUse)
{
    reset();
    formatManager.registerBasicFormats();

    for (const auto& recording : recordings)
    {
        // The stream reads the embedded bytes in place; a recording that cannot be opened stays
        // silent rather than shifting the other one into its place.
        auto stream = std::make_unique<juce::MemoryInputStream> (recording.data,
                                                                 static_cast<size_t> (recording.size), false);
        readers.emplace_back (formatManager.createReaderFor (std::move (stream)));
    }

    Report();
}

PlayerProcessor::~PlayerProcessor() = default;

void PlayerProcessor::reset()
{
    state = PlayerState {};
    state.gain = 1.0f;
    sounds.clear();
    gain.setTargetValue (0.0f);
    stopping = false;
    position = 0;
    Report();
}

void PlayerProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    reset();

    const auto rampSamples =
        static_cast<int> (std::floor (spec.sampleRate * static_cast<double> (fadeSeconds)));
    gain.reset (juce::jmax (0, rampSamples));
    gain.setCurrentAndTargetValue (0.0f);

    const int channels = juce::jmax (1, static_cast<int> (spec.numChannels));

    for (const auto& reader : readers)
    {
        juce::AudioBuffer<float> sound;

        if (reader != nullptr && reader->sampleRate > 0.0 && spec.sampleRate > 0.0
            && reader->lengthInSamples > 0 && reader->lengthInSamples <= std::numeric_limits<int>::max())
        {
            juce::AudioBuffer<float> decoded (1, static_cast<int> (reader->lengthInSamples));
            reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, false);

            juce::AudioBuffer<float> resampled;
            Resample (decoded, resampled, static_cast<float> (reader->sampleRate / spec.sampleRate),
                      static_cast<float> (reader->sampleRate), ResampleMode::filtered);

            sound.setSize (channels, resampled.getNumSamples());
            for (int channel = 0; channel < channels; ++channel)
                sound.copyFrom (channel, 0, resampled, 0, 0, resampled.getNumSamples());
        }

        sounds.push_back (std::move (sound));
    }
}

void PlayerProcessor::ApplyCommand (const PlayerState& command) noexcept
{
    // Whether a sound is audible before this command: a play command for the other recording
    // starts it from silence, but switches away (with a fade) from one that plays.
    const bool wasPlaying = state.playing;

    state.looping = command.looping;

    // Not a number counts as silence: the clamp would let it through.
    const float commandGain =
        std::isnan (command.gain) ? 0.0f : juce::jlimit (0.0f, maximumGain, command.gain);
    gain.setTargetValue (commandGain);
    state.gain = commandGain;

    requestedResource = command.resource;

    if (command.playing)
    {
        stopping = false;
        state.playing = true;
    }
    else
    {
        stopping = true;
        gain.setTargetValue (0.0f);
    }

    if (requestedResource != state.resource && wasPlaying)
    {
        stopping = true;
        gain.setTargetValue (0.0f);
    }
    else
    {
        state.resource = requestedResource;
    }

    Report();
}

void PlayerProcessor::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    const auto index = static_cast<size_t> (state.resource);

    if (!state.playing || index >= sounds.size() || sounds[index].getNumSamples() == 0)
        return;

    auto& block = context.getOutputBlock();
    const auto& sound = sounds[index];
    const int samples = static_cast<int> (block.getNumSamples());
    const int length = sound.getNumSamples();
    const auto channels =
        static_cast<size_t> (juce::jmin (static_cast<int> (block.getNumChannels()), sound.getNumChannels()));
    int filled = 0;

    while (filled < samples)
    {
        const int count = juce::jmin (samples - filled, length - position);

        for (size_t channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::copy (block.getChannelPointer (channel) + filled,
                                               sound.getReadPointer (static_cast<int> (channel), position),
                                               count);

        position += count;
        filled += count;

        if (position >= length)
        {
            position = 0;

            if (!state.looping)
            {
                // The end of a single play: the whole block goes silent, so no half-block of the
                // host's input follows the recording.
                state.playing = false;
                gain.setCurrentAndTargetValue (0.0f);
                Report();
                break;
            }
        }
    }

    block.multiplyBy (gain);

    if (stopping && gain.getCurrentValue() == 0.0f)
    {
        state.playing = false;
        state.resource = requestedResource;
        position = 0;
        stopping = false;
        Report();
    }
}

int PlayerProcessor::GetSoundLength (PlayerResource resource) const noexcept
{
    const auto index = static_cast<size_t> (resource);
    return index < sounds.size() ? sounds[index].getNumSamples() : 0;
}

void PlayerProcessor::Report() noexcept
{
    notificationQueue.Push (state);
}
