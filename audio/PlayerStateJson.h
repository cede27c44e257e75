#pragma once

#include "audio/PlayerState.h"

#include <nlohmann/json.hpp>

/** The player state as the page sends and receives it: {"looping":false,"playing":true,
    "resource":"voice"}. The gain is not carried; a state read from JSON plays at the page's gain.

    Reading throws the JSON library's errors: a missing member is out_of_range, a "looping" or
    "playing" that is not a boolean is a type_error ("type must be boolean, but is number"). Any
    "resource" other than the text "voice" (another text, a number, null) selects the snare, so an
    unknown resource never reaches the audio thread. */
void to_json (nlohmann::json& json, const PlayerState& state);
void from_json (const nlohmann::json& json, PlayerState& state);

/** The gain of every command from the page. */
constexpr float pagePlayerGain = 0.6f;
