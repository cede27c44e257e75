#pragma once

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
    /** Also accept the page's development server (http://127.0.0.1:5173) on the WebSocket. */
    bool dev = false;
    bool help = false;

    struct Parsed;

    static Parsed Parse (const std::vector<std::string>& arguments);
    static std::string Usage();
};

struct UiServerOptions::Parsed
{
    std::optional<UiServerOptions> options;
    std::string error;
};
