/*
 * Converts capture settings to and from JSON. Writing emits every field, with the four-channel
 * format as "quadraphonic" or otherwise "foa". Reading requires every key, checks each value's
 * type and fills a fresh CaptureSettings. That object replaces the caller's only after everything
 * has parsed, so a failed read leaves the caller's settings as they were.
 */
#include "audio/CaptureSettingsJson.h"

#include <stdexcept>

namespace
{
/** No host offers more; a longer list is a malformed request, not a choice. */
constexpr size_t maximumChannels = 64;

std::vector<int> Channels (const nlohmann::json& json, const char* key)
{
    // at() throws the library's out_of_range error when the key is absent.
    const auto& list = json.at (key);

    // The length cap is checked before any element is read, so an oversized list is rejected
    // without building a vector.
    if (!list.is_array() || list.size() > maximumChannels)
        throw std::invalid_argument (std::string (key) + " must be a short list of channel numbers");

    std::vector<int> channels;
    for (const auto& channel : list)
    {
        // Integer-valued JSON such as 1 passes, but a floating value such as 1.0 or 1.5 is
        // rejected.
        if (!channel.is_number_integer())
            throw std::invalid_argument (std::string (key) + " must hold whole channel numbers");
        channels.push_back (channel.get<int>());
    }
    return channels;
}

double Number (const nlohmann::json& json, const char* key)
{
    const auto& value = json.at (key);

    // Integers and floating values are both accepted and read as double.
    if (!value.is_number())
        throw std::invalid_argument (std::string (key) + " must be a number");

    return value.get<double>();
}
} // namespace

void to_json (nlohmann::json& json, const CaptureSettings& settings)
{
    // Any format other than quadraphonic is written as "foa", so a value read back is always one
    // of the two.
    json = nlohmann::json { { "sweepSeconds", settings.sweepSeconds },
                            { "startHz", settings.startHz },
                            { "endHz", settings.endHz },
                            { "levelDbfs", settings.levelDbfs },
                            { "tailSeconds", settings.tailSeconds },
                            { "outputChannels", settings.outputChannels },
                            { "inputChannels", settings.inputChannels },
                            { "fourChannelFormat", settings.fourChannelFormat == ChannelFormat::quadraphonic
                                                       ? "quadraphonic"
                                                       : "foa" } };
}

void from_json (const nlohmann::json& json, CaptureSettings& settings)
{
    if (!json.is_object())
        throw std::invalid_argument ("the capture settings must be an object");

    CaptureSettings read;
    read.sweepSeconds = Number (json, "sweepSeconds");
    read.startHz = Number (json, "startHz");
    read.endHz = Number (json, "endHz");
    read.levelDbfs = Number (json, "levelDbfs");
    read.tailSeconds = Number (json, "tailSeconds");
    read.outputChannels = Channels (json, "outputChannels");
    read.inputChannels = Channels (json, "inputChannels");

    // A non-string value throws the library's type error before the name is compared.
    const auto format = json.at ("fourChannelFormat").get<std::string>();

    if (format == "foa")
        read.fourChannelFormat = ChannelFormat::foa;
    else if (format == "quadraphonic")
        read.fourChannelFormat = ChannelFormat::quadraphonic;
    else
        throw std::invalid_argument ("fourChannelFormat must be \"foa\" or \"quadraphonic\"");

    // Assigned only at the end, after every key has been read and checked.
    settings = std::move (read);
}
