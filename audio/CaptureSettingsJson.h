#pragma once

#include "audio/CaptureSettings.h"

#include <nlohmann/json.hpp>

/** Capture settings as the page sends them and the saved state keeps them:
    {"endHz":20000,"fourChannelFormat":"foa","inputChannels":[0,1],"levelDbfs":-18,
     "outputChannels":[0,1],"startHz":20,"sweepSeconds":10,"tailSeconds":3}

    Reading throws the JSON library's errors for a missing member or one of the wrong type, and
    std::invalid_argument for a channel list longer than any host's or a "fourChannelFormat" other
    than "foa" or "quadraphonic". Ranges are CaptureSettings::Check's to judge. */
void to_json (nlohmann::json& json, const CaptureSettings& settings);
void from_json (const nlohmann::json& json, CaptureSettings& settings);
