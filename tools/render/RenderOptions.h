#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

/** What one run of vessas-render was asked to do, parsed from its command line. */
struct RenderOptions
{
    juce::File input;
    juce::File output;
    /** Where to draw the IR in use as a PNG picture; unset when not asked for. */
    std::optional<juce::File> spectrogram;
    int blockSize = 512;
    bool quiet = false;
    bool help = false;

    struct ParseResult;

    /** Parses the arguments after the program name. Relative paths resolve against the working
        folder. Never throws. */
    static ParseResult Parse (const std::vector<std::string>& arguments);

    static std::string Usage();

    static constexpr int minimumBlockSize = 1;
    static constexpr int maximumBlockSize = 65536;
};

struct RenderOptions::ParseResult
{
    std::optional<RenderOptions> options; // set when the command line was valid
    std::string error;                    // otherwise, why not
};
