#pragma once

#include "library/UserVessasController.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/** Saves a room's measured impulse response as a new vessa in one of the user's folders, ready to
    load.

    The response is written as a 32-bit float WAV into the system's temporary folder and imported
    from there by the user-vessa controller, exactly as a vessa made from the user's own files: the
    same checks of folder and title, the same layout, the same refusal to replace anything. The
    temporary file is gone afterwards, whatever happened.

    Message thread (it writes files; a capture's response is a few MB at most).

        const auto saved = CapturedVessaWriter::Save (userVessas, { folder, "Stairwell", ... });
        if (saved.selection) loadController.Load (*saved.selection, done); */
class CapturedVessaWriter
{
public:
    struct Request
    {
        std::filesystem::path userPath; // one of the stored user folders
        std::string title;
        std::string description;
        std::vector<std::vector<float>> channels; // the response, one vector per channel, equal lengths
        double sampleRate = 0.0;
        ChannelFormat channelFormat = ChannelFormat::mono;
        /** What the host's layout can convolve, the default first. */
        std::vector<TargetFormat> validTargetFormats;
    };

    struct Outcome
    {
        std::string error; // a sentence for the user; empty on success
        juce::File vessaFolder;
        /** The new vessa's IR in the first valid format it can be rendered in; empty when none
            fits the layout (the vessa is saved all the same). */
        std::optional<IrSelection> selection;
    };

    static Outcome Save (UserVessasController& userVessas, const Request& request);
};
