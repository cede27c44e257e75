#include "UiServerOptions.h"

#include <charconv>

UiServerOptions::Parsed UiServerOptions::Parse (const std::vector<std::string>& arguments)
{
    UiServerOptions options;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto needsValue = [&]() -> const std::string*
        {
            if (i + 1 >= arguments.size())
                return nullptr;

            return &arguments[++i];
        };

        if (argument == "--help" || argument == "-h")
        {
            options.help = true;
        }
        else if (argument == "--dev")
        {
            options.dev = true;
        }
        else if (argument == "--port")
        {
            const auto* value = needsValue();
            int port = -1;

            if (value == nullptr)
                return { std::nullopt, "--port needs a number" };

            const auto* end = value->data() + value->size();
            const auto [last, error] = std::from_chars (value->data(), end, port);

            if (error != std::errc() || last != end || port < 0 || port > 65535)
                return { std::nullopt, "--port must be a number from 0 to 65535" };

            options.port = port;
        }
        else if (argument == "--config-dir" || argument == "--in")
        {
            const auto* value = needsValue();

            if (value == nullptr || value->empty())
                return { std::nullopt, argument + " needs a path" };

            (argument == "--in" ? options.inputFile : options.configDir) = *value;
        }
        else
        {
            return { std::nullopt, "unknown option " + argument };
        }
    }

    return { options, {} };
}

std::string UiServerOptions::Usage()
{
    return "usage: vessas-ui-server [--port N] [--config-dir DIR] [--in FILE] [--dev]\n"
           "\n"
           "Runs one Vessas instance without a window and serves its editor's page on 127.0.0.1.\n"
           "Prints the page's address (it holds the page's access token), plays silence or the\n"
           "looped FILE through the plug-in at 48 kHz in blocks of 512, and stops on Ctrl-C.\n"
           "\n"
           "  --port N          listen on port N (default: a free port the system picks)\n"
           "  --config-dir DIR  keep preferences and downloaded vessas in DIR\n"
           "                    (default: ~/.config/vessas, the plug-in's own)\n"
           "  --in FILE         loop FILE as the plug-in's input instead of silence\n"
           "  --dev             also let the page's development server at http://127.0.0.1:5173\n"
           "                    connect (see the README)\n";
}
