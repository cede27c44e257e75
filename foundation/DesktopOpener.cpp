#include "foundation/DesktopOpener.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace
{
/** Async-signal-safe, so it may run between fork and exec. */
void CloseDescriptorsFrom (int first)
{
#ifdef SYS_close_range
    if (syscall (SYS_close_range, first, UINT_MAX, 0) == 0)
        return;
#endif
    const auto limit = sysconf (_SC_OPEN_MAX);

    for (long descriptor = first; descriptor < (limit > 0 ? limit : 1024); ++descriptor)
        close (static_cast<int> (descriptor));
}
} // namespace

namespace DesktopOpener
{
bool Open (const juce::String& target)
{
    // Resolved before forking: between fork and exec only async-signal-safe calls are allowed.
    juce::String program;

    for (const auto& folder : juce::StringArray::fromTokens (
             juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin"), ":", ""))
    {
        const auto candidate = juce::File::isAbsolutePath (folder)
                                   ? juce::File (folder).getChildFile ("xdg-open")
                                   : juce::File();

        if (candidate.existsAsFile() && candidate.hasReadAccess())
        {
            program = candidate.getFullPathName();
            break;
        }
    }

    if (program.isEmpty() || target.isEmpty())
        return false;

    const std::string path = program.toStdString();
    const std::string argument = target.toStdString();
    const std::string name = "xdg-open";
    char* const argv[] = { const_cast<char*> (name.c_str()), const_cast<char*> (argument.c_str()), nullptr };

    const auto child = fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        // The grandchild runs the program; the child exits at once, so the program is adopted by
        // the system and never waits to be reaped by us.
        const auto grandchild = fork();

        if (grandchild == 0)
        {
            setsid();
            CloseDescriptorsFrom (STDERR_FILENO + 1);
            execv (path.c_str(), argv);
            _exit (127);
        }

        _exit (grandchild < 0 ? 1 : 0);
    }

    int status = 0;

    while (waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

void RevealInFileManager (const juce::File& fileOrFolder)
{
    if (fileOrFolder.isDirectory())
        Open (fileOrFolder.getFullPathName());
    else if (fileOrFolder.getParentDirectory().isDirectory())
        Open (fileOrFolder.getParentDirectory().getFullPathName());
}
} // namespace DesktopOpener
