#pragma once

#include "CaptureOptions.h"

#include <string>

/** Runs one vessas-capture command: writes the sweep file, or reads a recording and writes its
    impulse response. Throws CaptureFailure with a one-line reason and the exit code to give. */
class CaptureTool
{
public:
    explicit CaptureTool (CaptureOptions optionsToUse);

    /** What to print on success. */
    std::string Run();

    /** The note the sweep file carries, and its reading: nothing if the text is not such a note. */
    static std::string DescribeSettings (const vessas::ExponentialSweep::Settings& settings);
    static std::optional<vessas::ExponentialSweep::Settings> ParseSettings (const juce::String& note);

    /** Longer recordings are taken as a mistake rather than read whole into memory. */
    static constexpr double maximumRecordingSeconds = 900.0;

private:
    std::string WriteSweep();
    std::string Deconvolve();
    vessas::ExponentialSweep::Settings ReadSweepSettings() const;

    CaptureOptions options;
};
