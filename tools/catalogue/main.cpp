/*
 * Command-line entry point for the catalogue server. It parses options into Settings and one
 * folder, raises the open-file limit and blocks the stop and reload signals, then reads the folder
 * and starts serving. The main thread then waits for signals: SIGHUP reads the same folder again
 * and swaps the new catalogue into the running server, while SIGINT or SIGTERM ends the loop and
 * the server is destroyed as its scope ends. The exit status is 0 for a normal stop or help, 2 for
 * a bad command line, and 1 when the folder cannot be read or the server cannot listen.
 */
#include "Catalogue.h"
#include "CatalogueServer.h"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
const char* const usage =
    "usage: vessas-catalogue [--bind ADDRESS] [--port N] [--max-connections N] [--max-per-peer N] FOLDER\n"
    "Serves the vessas in FOLDER (the layout of a user vessa folder) as a catalogue,\n"
    "on 127.0.0.1 unless --bind names another address, on a free port unless --port\n"
    "names one. Profile pictures are read from FOLDER/profiles/<userId>.jpeg.\n"
    "At most --max-connections clients are served at once (1000 unless given), and with\n"
    "--max-per-peer at most N from one address (no cap unless given; behind a proxy,\n"
    "every client arrives from the proxy's address).\n"
    "SIGHUP reads the folder again; SIGINT or SIGTERM stops it.\n";

// Prints the reason and the usage text to standard error and returns the exit status 2 for main to
// pass on.
int Fail (const std::string& message)
{
    std::cerr << "vessas-catalogue: " << message << "\n" << usage;
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    // argv[0], the program name, is left out.
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    CatalogueServer::Settings settings;
    std::string folder;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--help" || argument == "-h")
        {
            std::cout << usage;
            return 0;
        }

        if (argument == "--max-connections" || argument == "--max-per-peer")
        {
            if (i + 1 >= arguments.size())
                return Fail (argument + " needs a value");

            const auto& value = arguments[++i];

            // At most six digits, checked before std::stoul runs, so the call cannot throw and the
            // value stays within 999999. --max-per-peer may be 0, meaning no cap;
            // --max-connections may not.
            if (value.empty() || value.size() > 6
                || value.find_first_not_of ("0123456789") != std::string::npos
                || (argument == "--max-connections" && std::stoul (value) == 0))
                return Fail (argument + " needs a number up to 999999"
                             + (argument == "--max-connections" ? std::string (", at least 1") : ""));

            (argument == "--max-connections" ? settings.maxConnections : settings.maxConnectionsPerPeer) =
                std::stoul (value);
            continue;
        }

        if (argument == "--bind" || argument == "--port")
        {
            if (i + 1 >= arguments.size())
                return Fail (argument + " needs a value");

            const auto& value = arguments[++i];

            // The address is not checked here; if the server cannot listen on it, the constructor
            // throws and main exits with 1.
            if (argument == "--bind")
            {
                settings.address = value;
                continue;
            }

            // Five digits at most keeps std::stoi inside int. Port 0 is accepted and means a free
            // port.
            if (value.empty() || value.size() > 5
                || value.find_first_not_of ("0123456789") != std::string::npos || std::stoi (value) > 65535)
                return Fail ("--port needs a number from 0 to 65535");

            settings.port = std::stoi (value);
            continue;
        }

        if (!argument.empty() && argument.front() == '-')
            return Fail ("unknown option " + argument);

        // A second word that is not an option is refused rather than replacing the first.
        if (!folder.empty())
            return Fail ("one folder only");

        folder = argument;
    }

    if (folder.empty())
        return Fail ("which folder?");

    // Each client takes a descriptor: let the process have as many as it may.
    if (rlimit files {}; getrlimit (RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
    {
        // Raises the soft limit up to the hard limit, the most an unprivileged process may set.
        files.rlim_cur = files.rlim_max;
        setrlimit (RLIMIT_NOFILE, &files);
    }

    // Every thread started from here on inherits this mask, so only the wait below sees the signals.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGHUP);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    try
    {
        // u8path reads the argument as UTF-8. A folder that cannot be read throws here, before
        // anything is served, and the exit status is 1.
        const auto catalogue = std::make_shared<const Catalogue> (std::filesystem::u8path (folder));
        CatalogueServer server (catalogue, settings);
        std::cout << "Serving " << catalogue->GetSize() << " vessas from "
                  << catalogue->GetFolder().u8string() << " at " << server.GetOrigin() << "\n"
                  << "API base " << server.GetOrigin() << "/api, images " << server.GetOrigin()
                  << "/images, profiles " << server.GetOrigin() << "/profiles, IR files "
                  << server.GetOrigin() << "/irs" << std::endl;

        // sigwait returns the signal it caught. SIGHUP runs the loop body; SIGINT, SIGTERM or a
        // sigwait error ends the loop. The server, declared after the catalogue, is destroyed
        // first when the try block ends.
        for (int signal = 0; sigwait (&stopSignals, &signal) == 0 && signal == SIGHUP;)
        {
            // Vessas added or changed: read the folder again; a failed reading keeps the old one.
            try
            {
                // Always reads the folder given at startup, through the first catalogue's
                // GetFolder.
                const auto reread = std::make_shared<const Catalogue> (catalogue->GetFolder());
                server.Replace (reread);
                std::cout << "Serving " << reread->GetSize() << " vessas after reading the folder again"
                          << std::endl;
            }
            catch (const std::exception& error)
            {
                std::cerr << "vessas-catalogue: " << error.what() << "\n";
            }
        }
    }
    catch (const std::exception& error)
    {
        // Errors from the first reading or from starting the server end up here.
        std::cerr << "vessas-catalogue: " << error.what() << "\n";
        return 1;
    }

    return 0;
}
