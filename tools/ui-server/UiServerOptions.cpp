/*
 * Parses vessas-ui-server's arguments into UiServerOptions and derives the content servers from
 * them. Parse walks the arguments once and returns at the first problem with no options and a
 * message. On success it returns the options with an empty error. GetContentServers then layers
 * the URL options over a catalogue origin or the given defaults.
 */
#include "UiServerOptions.h"

#include <charconv>

namespace
{
/** An http or https address with something after the scheme, without its trailing "/". */
std::optional<std::string> ReadBaseUrl (const std::string& text)
{
    for (const std::string scheme : { "http://", "https://" })
    {
        // rfind with position 0 is a prefix test.
        if (text.rfind (scheme, 0) != 0)
            continue;

        auto base = text;

        while (base.size() > scheme.size() && base.back() == '/')
            base.pop_back();

        // Refuses whitespace, quotes, angle brackets, backslashes, queries and fragments.
        const bool plain = base.find_first_of (" \t\r\n\"'<>\\?#") == std::string::npos;

        if (base.size() > scheme.size() && base[scheme.size()] != '/' && plain)
            return base;
    }

    return std::nullopt;
}
} // namespace

UiServerOptions::Parsed UiServerOptions::Parse (const std::vector<std::string>& arguments)
{
    UiServerOptions options;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Consumes the next argument by advancing `i`, so a value is never read as an option. It
        // returns null when nothing follows, which means "--port --dev" takes "--dev" as the port.
        const auto needsValue = [&]() -> const std::string*
        {
            if (i + 1 >= arguments.size())
                return nullptr;

            return &arguments[++i];
        };

        // Help does not stop parsing, so "--help --bogus" still fails.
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
            // from_chars rejects a sign or leading spaces, and `last != end` rejects trailing text
            // such as "80x". Port 0 is allowed and lets the system pick.
            const auto [last, error] = std::from_chars (value->data(), end, port);

            if (error != std::errc() || last != end || port < 0 || port > 65535)
                return { std::nullopt, "--port must be a number from 0 to 65535" };

            options.port = port;
        }
        else if (argument == "--config-dir" || argument == "--in" || argument == "--room")
        {
            const auto* value = needsValue();

            if (value == nullptr || value->empty())
                return { std::nullopt, argument + " needs a path" };

            (argument == "--in"     ? options.inputFile
             : argument == "--room" ? options.roomFile
                                    : options.configDir) = *value;
        }
        else if (argument == "--choose")
        {
            const auto* value = needsValue();

            if (value == nullptr || value->empty())
                return { std::nullopt, "--choose needs a path or \"cancel\"" };

            // Unlike the path options, each --choose adds another answer.
            options.choices.push_back (*value);
        }
        else if (argument == "--catalogue" || argument == "--api-url" || argument == "--images-url"
                 || argument == "--profiles-url" || argument == "--irs-url")
        {
            const auto* value = needsValue();
            // A missing value and a malformed one get the same message.
            const auto base = value != nullptr ? ReadBaseUrl (*value) : std::nullopt;

            if (!base)
                return { std::nullopt, argument + " needs an http:// or https:// address" };

            auto& target = argument == "--catalogue"      ? options.catalogue
                           : argument == "--api-url"      ? options.apiUrl
                           : argument == "--images-url"   ? options.imagesUrl
                           : argument == "--profiles-url" ? options.profilesUrl
                                                          : options.irsUrl;
            target = base;
        }
        else
        {
            // Anything else, including a bare positional argument, ends parsing with an error.
            return { std::nullopt, "unknown option " + argument };
        }
    }

    return { options, {} };
}

ContentServers UiServerOptions::GetContentServers (const ContentServers& defaults) const
{
    // A catalogue replaces all four defaults with bases under that one origin.
    auto servers =
        catalogue ? ContentServers::AtOrigin (juce::String::fromUTF8 (catalogue->c_str())) : defaults;
    const auto override = [] (juce::String& base, const std::optional<std::string>& given)
    {
        if (given)
            base = juce::String::fromUTF8 (given->c_str());
    };
    override (servers.api, apiUrl);
    override (servers.images, imagesUrl);
    override (servers.profiles, profilesUrl);
    override (servers.irs, irsUrl);
    return servers;
}

std::string UiServerOptions::Usage()
{
    return "usage: vessas-ui-server [--port N] [--config-dir DIR] [--in FILE] [--room FILE] [--dev]\n"
           "                        [--choose PATH|cancel]... [--catalogue ORIGIN]\n"
           "                        [--api-url URL] [--images-url URL] [--profiles-url URL] [--irs-url URL]\n"
           "\n"
           "Runs one Vessas instance without a window and serves its editor's page on 127.0.0.1.\n"
           "Prints the page's address (it holds the page's access token), plays silence or the\n"
           "looped FILE through the plug-in at 48 kHz in blocks of 512, and stops on Ctrl-C.\n"
           "\n"
           "  --port N          listen on port N (default: a free port the system picks)\n"
           "  --config-dir DIR  keep preferences and downloaded vessas in DIR\n"
           "                    (default: ~/.config/vessas, the plug-in's own)\n"
           "  --in FILE         loop FILE as the plug-in's input instead of silence\n"
           "  --room FILE       a test room: what the plug-in plays returns to its input a block\n"
           "                    later through the impulse response in FILE (a loudspeaker and a\n"
           "                    microphone without a sound card, for room captures)\n"
           "  --dev             also let the page's development server at http://127.0.0.1:5173\n"
           "                    connect (see the README)\n"
           "  --choose ANSWER   answer the next file or folder chooser with the path ANSWER, or\n"
           "                    cancel it with \"cancel\"; repeat for later choosers, in order. Once\n"
           "                    the answers are used up, and with none given and no display,\n"
           "                    every chooser is cancelled\n"
           "  --catalogue ORIGIN  take the content service from one server: ORIGIN/api, /images,\n"
           "                    /profiles and /irs, while the user has set no catalogue in\n"
           "                    Preferences (default: the packager's servers, normally none)\n"
           "  --api-url URL, --images-url URL, --profiles-url URL, --irs-url URL\n"
           "                    one base URL each, over --catalogue's or the build's\n";
}
