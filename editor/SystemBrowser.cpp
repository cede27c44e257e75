#include "editor/SystemBrowser.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool SystemBrowser::Open (const juce::String& address)
{
    // Everything the child needs is made before it exists: after fork, only simple calls.
    std::string argument = address.toStdString();
    std::string openers[] = { "xdg-open", "x-www-browser" };

    const pid_t child = fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        // This child exits as soon as the opener started, so the opener is adopted by the system
        // and is nobody's zombie; its own session keeps it out of the host's process group.
        setsid();

        for (auto& opener : openers)
        {
            char* const arguments[] = { opener.data(), argument.data(), nullptr };
            pid_t started = 0;

            if (posix_spawnp (&started, opener.c_str(), nullptr, nullptr, arguments, environ) == 0)
                _exit (0);
        }

        _exit (1);
    }

    int status = 0;

    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return true; // a host that reaps every child took the status; the fork itself worked

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
