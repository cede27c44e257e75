/*
 * Converts the player state to and from the page's JSON object: looping and playing as booleans,
 * the resource as a name; the gain is never written and is set to the page's gain on reading.
 */
#include "audio/PlayerStateJson.h"

namespace
{
constexpr const char* snareName = "snare";
constexpr const char* voiceName = "voice";
} // namespace

void to_json (nlohmann::json& json, const PlayerState& state)
{
    json = nlohmann::json::object();
    json["looping"] = state.looping;
    json["playing"] = state.playing;
    json["resource"] = state.resource == PlayerResource::voice ? voiceName : snareName;
}

void from_json (const nlohmann::json& json, PlayerState& state)
{
    const auto& resource = json.at ("resource");

    // Filled locally and assigned whole at the end, so a missing or non-boolean member throws
    // before the caller's state changes.
    PlayerState read;
    read.looping = json.at ("looping").get<bool>();
    read.playing = json.at ("playing").get<bool>();
    read.resource = resource.is_string() && resource.get_ref<const std::string&>() == voiceName
                        ? PlayerResource::voice
                        : PlayerResource::snare;
    read.gain = pagePlayerGain;
    state = read;
}
