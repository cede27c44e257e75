#include "foundation/DesktopOpener.h"

#include "foundation/ChildDescriptors.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace DesktopOpener
{
bool Open (const juce::String& target)
{
    const auto searchPath =
        juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", ""))
    {
        if (!juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile ("xdg-open");

        if (candidate.existsAsFile())
            return OpenWith (candidate, target);
    }

    return false;
}

bool OpenWith (const juce::File& program, const juce::String& target)
{
    if (!program.existsAsFile() || target.isEmpty())
        return false;

    // Prepared before forking: between fork and exec only async-signal-safe calls are allowed.
    const std::string path = program.getFullPathName().toStdString();
    const std::string argument = target.toStdString();
    const std::string name = program.getFileName().toStdString();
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
            ChildDescriptors::CloseFrom (STDERR_FILENO + 1);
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
