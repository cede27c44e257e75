/*
 * Runs one plug-in instance headlessly and serves its editor's page over the web bridge. It parses
 * the options, blocks the stop signals and initialises the framework, reads the optional input and
 * room recordings and picks the config folder. It then builds the processor with settings for
 * choosers and folder reveals, a HeadlessHost to run audio and the editor that opens the bridge.
 * The message loop runs until a waiter thread receives SIGINT or SIGTERM, after which everything
 * is torn down in reverse order. Exit codes are 2 for bad arguments and 3 for a failure while
 * starting.
 */
#include "HeadlessHost.h"
#include "ScriptedFileChooser.h"
#include "UiServerOptions.h"

#include "editor/AudioPluginAudioProcessorEditor.h"

#include <csignal>
#include <iostream>
#include <pthread.h>

int main (int argc, char* argv[])
{
    const auto parsed = UiServerOptions::Parse ({ argv + 1, argv + argc });

    if (!parsed.options)
    {
        std::cerr << "vessas-ui-server: " << parsed.error << "\n" << UiServerOptions::Usage();
        return 2;
    }

    const auto& options = *parsed.options;

    if (options.help)
    {
        std::cout << UiServerOptions::Usage();
        return 0;
    }

    // Every thread started from here on inherits this mask, so only the waiter below sees the
    // signals and the message loop ends in order.
    sigset_t stopSignals;
    // This must come before the framework starts any threads, or those threads could take the
    // signal instead of the waiter.
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    // This thread is the plug-in's message thread for the whole run.
    const juce::ScopedJuceInitialiser_GUI framework;

    try
    {
        juce::AudioBuffer<float> input;

        if (!options.inputFile.empty())
            input = HeadlessHost::ReadInput (
                juce::File::getCurrentWorkingDirectory().getChildFile (options.inputFile));

        juce::AudioBuffer<float> room;

        if (!options.roomFile.empty())
            room = HeadlessHost::ReadInput (
                juce::File::getCurrentWorkingDirectory().getChildFile (options.roomFile));

        auto folder = PluginCore::GetDefaultVessasFolder();

        if (!options.configDir.empty())
        {
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (options.configDir);

            // Creating a folder that already exists succeeds, so a reused config dir passes.
            if (!folder.createDirectory())
                throw std::runtime_error ("cannot create " + folder.getFullPathName().toStdString());
        }

        PluginSettings settings;
        settings.contentServers = options.GetContentServers (PackagerContentServers());

        // Without a display the system's chooser and file manager cannot show anything: choosers
        // answer from the script (cancel when there is none), and a folder to show is printed.
        const bool hasDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();

        // A script is used when answers were given, and also without a display, where an empty
        // script cancels every chooser.
        if (!options.choices.empty() || !hasDisplay)
        {
            auto script = std::make_shared<ChooserScript> (options.choices);
            settings.makeFileChooser = [script]
            {
                return std::make_unique<ScriptedFileChooser> (script);
            };
        }

        if (!hasDisplay)
            settings.revealFolder = [] (const juce::File& folderToShow)
            {
                std::cout << "Show folder: " << folderToShow.getFullPathName() << std::endl;
            };

        auto processor = std::make_unique<AudioPluginAudioProcessor> (folder, std::move (settings));

        // Creating the host starts audio processing before the editor exists.
        auto host = std::make_unique<HeadlessHost> (*processor, std::move (input), std::move (room));

        WebBridge::Settings bridgeSettings;
        bridgeSettings.port = options.port;

        if (options.dev)
            bridgeSettings.extraOrigins.push_back ("http://127.0.0.1:5173");

        auto editor = std::make_unique<AudioPluginAudioProcessorEditor> (*processor, processor->GetCore(),
                                                                         bridgeSettings);
        // The page root carries the access token, so printing it is how a client learns the
        // address.
        const auto root = editor->GetBridge().getResourceProviderRoot();
        std::cout << "Vessas page: " << root << std::endl;

        if (options.dev)
            std::cout << "Development page: http://127.0.0.1:5173"
                      << root.fromFirstOccurrenceOf ("127.0.0.1:", false, false)
                             .fromFirstOccurrenceOf ("/", true, false)
                      << std::endl;

        std::thread waiter (
            [&stopSignals]
            {
                int signal = 0;
                // Blocks until one of the masked signals arrives, then ends the message loop from
                // this thread.
                sigwait (&stopSignals, &signal);
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });

        juce::MessageManager::getInstance()->runDispatchLoop();
        waiter.join();

        // Reverse order of creation: the editor closes the bridge first, and the host stops its
        // audio thread before the processor it drives is destroyed.
        editor.reset();
        host.reset();
        processor.reset();
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::cerr << "vessas-ui-server: " << failure.what() << std::endl;
        return 3;
    }
}
