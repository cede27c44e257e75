#pragma once

#include "capture/ExponentialSweep.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

/** What one run of vessas-capture was asked to do, parsed from its command line. Parsing checks the
    form of every option and the sweep's settings; whether files exist or can be read is the
    command's to find out. */
struct CaptureOptions
{
    enum class Command
    {
        help,
        sweep,
        deconvolve,
    };

    Command command = Command::help;
    juce::File output;
    std::optional<juce::File> recording;
    /** The sweep's settings: given on the command line (the defaults are the sweep command's), or
        read from the sweep file that `--sweep` names when the command runs. */
    vessas::ExponentialSweep::Settings sweep;
    std::optional<juce::File> sweepFile;
    double tailSeconds = 4.0; // silence written after the sweep, for the room to die away

    static constexpr double maximumTailSeconds = 60.0;

    struct ParseResult;

    /** Parses the arguments after the program name. Relative paths resolve against the working
        folder. Never throws. */
    static ParseResult Parse (const std::vector<std::string>& arguments);

    static std::string Usage();
    /** What a bad command line prints: the reason on one line, then where to read more. */
    static std::string Complaint (const std::string& error);
};

struct CaptureOptions::ParseResult
{
    std::optional<CaptureOptions> options;
    std::string error;
};
