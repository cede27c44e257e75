#pragma once

#include "plugin/PluginSettings.h"

#include <optional>
#include <string>
#include <vector>

/** The command line of vessas-ui-server. */
struct UiServerOptions
{
    int port = 0;
    /** Where preferences and the web-vessa cache live; empty for the user's own. */
    std::string configDir;
    /** A file to loop as the input; empty for silence. */
    std::string inputFile;
    /** An impulse response through which the output returns to the input; empty for none. */
    std::string roomFile;
    /** Also accept the page's development server (http://127.0.0.1:5173) on the WebSocket. */
    bool dev = false;
    bool help = false;
    /** The file choosers' answers in order, each a path or "cancel" (--choose, repeatable). */
    std::vector<std::string> choices;
    /** The origin of a catalogue server that serves all four content bases (--catalogue). */
    std::optional<std::string> catalogue;
    /** One base each, over the catalogue's or the build's (--api-url, --images-url, ...). */
    std::optional<std::string> apiUrl, imagesUrl, profilesUrl, irsUrl;

    /** The content servers these options give, over `defaults` (the build's). */
    ContentServers GetContentServers (const ContentServers& defaults) const;

    struct Parsed;

    static Parsed Parse (const std::vector<std::string>& arguments);
    static std::string Usage();
};

struct UiServerOptions::Parsed
{
    std::optional<UiServerOptions> options;
    std::string error;
};
