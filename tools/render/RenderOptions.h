#pragma once

#include "library/VessaMetadata.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

/** What one run of vessas-render was asked to do, parsed from its command line. Parsing checks the
    form of every option; whether a file exists, an IR title is known or a parameter value is in
    range is the renderer's to find out. */
struct RenderOptions
{
    std::optional<juce::File> input; // absent: the built-in voice recording
    juce::File output;
    std::optional<juce::File> vessa; // a vessa folder or its metadata file
    std::optional<std::string> irTitle;
    std::optional<juce::File> irFile; // one audio file used as the IR, instead of a vessa
    std::optional<TargetFormat> format;
    std::optional<int> channels;
    std::vector<std::pair<std::string, float>> parameterValues; // id, value in the parameter's unit
    int blockSize = 512;
    std::optional<double> tailSeconds;
    std::optional<juce::File> spectrogram;
    std::optional<juce::File> state; // where to write the plug-in's saved state after the render
    bool quiet = false;
    bool help = false;

    struct ParseResult;

    /** Parses the arguments after the program name. Relative paths resolve against the working
        folder. Options that only make sense together are checked here too. Never throws. */
    static ParseResult Parse (const std::vector<std::string>& arguments);

    static std::string Usage();
    /** What a bad command line prints: the reason on one line, then where to read more. */
    static std::string Complaint (const std::string& error);

    static constexpr int minimumBlockSize = 1;
    static constexpr int maximumBlockSize = 65536;
    static constexpr double maximumTailSeconds = 600.0;
};

struct RenderOptions::ParseResult
{
    std::optional<RenderOptions> options; // set when the command line was valid
    std::string error;                    // otherwise, why not
};
