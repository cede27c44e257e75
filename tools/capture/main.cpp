/*
 * Parses the arguments and prints either usage or a complaint without starting the framework.
 * Otherwise it runs one CaptureTool command. On success the tool's message goes to stdout with
 * exit 0. A CaptureFailure prints its reason to stderr and exits with its own code, any other
 * exception exits with 1, and a bad command line exits with 2.
 */
#include "CaptureFailure.h"
#include "CaptureOptions.h"
#include "CaptureTool.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto parsed = CaptureOptions::Parse (arguments);

    if (!parsed.options)
    {
        std::cerr << CaptureOptions::Complaint (parsed.error);
        return static_cast<int> (CaptureExitCode::usage);
    }

    if (parsed.options->command == CaptureOptions::Command::help)
    {
        std::cout << CaptureOptions::Usage();
        return static_cast<int> (CaptureExitCode::ok);
    }

    // The framework's readers expect it initialised; nothing here needs a message loop.
    const juce::ScopedJuceInitialiser_GUI framework;

    try
    {
        std::cout << CaptureTool (*parsed.options).Run() << std::endl;
        return static_cast<int> (CaptureExitCode::ok);
    }
    catch (const CaptureFailure& failure)
    {
        std::cerr << "vessas-capture: " << failure.what() << std::endl;
        return static_cast<int> (failure.code);
    }
    catch (const std::exception& error)
    {
        std::cerr << "vessas-capture: " << error.what() << std::endl;
        return static_cast<int> (CaptureExitCode::failed);
    }
}
