#include "audio/PlayerProcessor.h"

#include <cmath>

PlayerProcessor::PlayerProcessor (NotificationQueue& notificationQueueToUse)
    : notificationQueue (notificationQueueToUse)
{
    reset();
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
    // Taken before reset lets go of the old ones, so a prepare at the same rate decodes nothing.
    // A recording that cannot be decoded stays silent rather than shifting the other one into its
    // place.
    std::vector<RecordingCache::Sound> next;
    for (const auto resource : { PlayerResource::snare, PlayerResource::voice })
        next.push_back (RecordingCache::Get (resource, spec.sampleRate));

    reset();
    sounds = std::move (next);

    const auto rampSamples =
        static_cast<int> (std::floor (spec.sampleRate * static_cast<double> (fadeSeconds)));
    gain.reset (juce::jmax (0, rampSamples));
    gain.setCurrentAndTargetValue (0.0f);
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

    if (!state.playing || index >= sounds.size() || sounds[index]->getNumSamples() == 0)
        return;

    auto& block = context.getOutputBlock();
    const auto& sound = *sounds[index];
    const int samples = static_cast<int> (block.getNumSamples());
    const int length = sound.getNumSamples();
    const auto channels = block.getNumChannels();
    int filled = 0;

    while (filled < samples)
    {
        const int count = juce::jmin (samples - filled, length - position);

        for (size_t channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::copy (block.getChannelPointer (channel) + filled,
                                               sound.getReadPointer (0, position), count);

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
    return index < sounds.size() ? sounds[index]->getNumSamples() : 0;
}

void PlayerProcessor::Report() noexcept
{
    notificationQueue.Push (state);
}
