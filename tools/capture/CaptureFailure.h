#pragma once

#include <stdexcept>
#include <string>

/** Exit codes of vessas-capture; scripts rely on them. */
enum class CaptureExitCode
{
    ok = 0,
    failed = 1,
    usage = 2,
    inputOutput = 3,
    recordingTooShort = 4,
    differentRate = 5,
    silentRecording = 6,
};

/** A command that could not be carried out, with a one-line reason for the user. */
class CaptureFailure : public std::runtime_error
{
public:
    CaptureFailure (CaptureExitCode codeToUse, const std::string& message)
        : std::runtime_error (message)
        , code (codeToUse)
    {
    }

    CaptureExitCode code;
};
