#pragma once

#include <cstdint>

/** Which built-in recording the preview player plays. The values are part of the page protocol. */
enum class PlayerResource : std::uint32_t
{
    snare = 0,
    voice = 1,
};

/** The preview player's wanted or reported state. A small plain value: it is copied whole through
    the command and notification queues between the message thread and the audio thread. */
struct PlayerState
{
    PlayerResource resource = PlayerResource::snare;
    bool looping = false;
    bool playing = false;
    float gain = 0.6f;

    bool operator== (const PlayerState& other) const noexcept
    {
        return resource == other.resource && looping == other.looping && playing == other.playing
               && gain == other.gain;
    }
    bool operator!= (const PlayerState& other) const noexcept { return !(*this == other); }
};
