#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

/** Exit codes of vessas-render; scripts rely on them. */
enum class RenderExitCode
{
    ok = 0,
    usage = 2,
    inputOutput = 3,
    impulseResponse = 4,
};

/** A render that could not be carried out, with a one-line reason for the user. */
class RenderFailure : public std::runtime_error
{
public:
    RenderFailure (RenderExitCode codeToUse, const juce::String& message)
        : std::runtime_error (message.toStdString())
        , code (codeToUse)
    {
    }

    RenderExitCode code;
};
