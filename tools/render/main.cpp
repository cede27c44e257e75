/*
 * Runs a render from the command line: parsed options drive one Renderer run, and each outcome
 * maps to a RenderExitCode. Bad arguments and usage-type RenderFailures print the usage complaint,
 * while other failures print a prefixed message.
 */
#include "RenderOptions.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // Skips argv[0], the program name, so that only the options reach the parser.
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto parsed = RenderOptions::Parse (arguments);

    if (!parsed.options)
    {
        std::cerr << RenderOptions::Complaint (parsed.error);
        return static_cast<int> (RenderExitCode::usage);
    }

    if (parsed.options->help)
    {
        std::cout << RenderOptions::Usage();
        return static_cast<int> (RenderExitCode::ok);
    }

    // This thread is the plug-in's message thread for the whole run.
    const juce::ScopedJuceInitialiser_GUI framework;

    try
    {
        const auto summary = Renderer (*parsed.options).Run();

        if (!parsed.options->quiet)
            std::cout << summary.Describe() << std::endl;

        return static_cast<int> (RenderExitCode::ok);
    }
    catch (const RenderFailure& failure)
    {
        // A failure raised during the run can still be a usage error, such as a bad option
        // combination, so it is reported like a parse error and keeps its own exit code.
        if (failure.code == RenderExitCode::usage)
            std::cerr << RenderOptions::Complaint (failure.what()) << std::flush;
        else
            std::cerr << "vessas-render: " << failure.what() << std::endl;

        return static_cast<int> (failure.code);
    }
}
