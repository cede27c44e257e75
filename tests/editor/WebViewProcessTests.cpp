// The web-view program's starting, watching and ending, with shell scripts standing in for it: what
// they find on their descriptors, in their environment and on their command line is what the real
// program would get.

#include "editor/WebViewProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

using State = WebViewProcess::State;

namespace
{
// A sample page root with a 32-character path segment; the first test checks that its loopback
// address never appears on the child's command line.
const juce::String pageRoot = "http://127.0.0.1:4000/0123456789abcdef0123456789abcdef/";

// A temporary folder that is removed with everything in it when the Scratch is destroyed.
struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }

    juce::File Script (const juce::String& name, const juce::String& body) const
    {
        const auto file = folder.getChildFile (name);
        // Every script starts by changing into the folder, so the files it writes by relative name
        // are the ones Read finds.
        file.replaceWithText ("#!/bin/sh\ncd '" + folder.getFullPathName() + "'\n" + body, false, false,
                              "\n");
        // Owner-only read, write and execute; the file written without this in the failure test is
        // refused by Start.
        chmod (file.getFullPathName().toRawUTF8(), S_IRWXU);
        return file;
    }

    juce::String Read (const juce::String& name) const
    {
        return folder.getChildFile (name).loadFileAsString();
    }

    const juce::File folder = juce::File::createTempFile ("webview-process");
};

// Calls Poll every 10 ms until it reports wanted, giving up after the given time; the tests
// advance the process state only through Poll.
bool PollUntil (WebViewProcess& process, State wanted, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    while (process.Poll() != wanted)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}

/** Running and not a zombie. */
bool IsRunning (int pid)
{
    // A missing process leaves the line empty, and the function returns false.
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (stat, line);
    // The command name is in parentheses and may contain ')' itself, so the last ')' is used. In
    // "123 (sh) S ..." that ')' is at 7, and the state letter 'S' is at 9.
    const auto close = line.rfind (')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

bool WaitUntilGone (int pid, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    while (IsRunning (pid))
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}

/** Reports "embedded" the way the program does, then stays. */
const juce::String reportEmbedded = "printf 'E\\000\\000' >&4\n";
} // namespace

TEST (WebViewProcess, HandsTheAddressOverOnAPipeAndKeepsNothingElseOfTheHost)
{
    Scratch scratch;
    // Two records of the pipe format; the script reads exactly that many bytes from descriptor 3
    // into the orders file.
    const auto orders =
        PipeRecords::Encode ('W', "4194311") + PipeRecords::Encode ('U', pageRoot.toStdString());
    // The script records its descriptors, environment, command line and process group, starts a
    // background helper, reports embedded and then waits for the helper.
    const auto program = scratch.Script (
        "webview",
        "head -c " + juce::String (orders.size()) + " <&3 > orders\n" + "ls -l /proc/$$/fd > fds.long\n"
            + "sed -n 's/.* \\([0-9]*\\) -> \\(.*\\)/\\1 \\2/p' fds.long > fds\n" + "env > environment\n"
            + "tr '\\0' ' ' < /proc/$$/cmdline > cmdline\n" + "sleep 60 & echo $! > helper\n"
            + "ps -o pgid= -p $$ | tr -d ' ' > group\n" + reportEmbedded + "wait\n");

    // Descriptors a host holds (its audio device, its listening port) that must not reach the program.
    int hostPipes[3][2] {};

    // Opened before Start and closed right after it, so the child's descriptor listing shows
    // whether any of them were inherited.
    for (auto& ends : hostPipes)
        ASSERT_EQ (pipe (ends), 0);

    // LD_LIBRARY_PATH and GTK_PATH must be removed from the child's environment, GDK_BACKEND must
    // arrive as x11, and other variables must pass through unchanged.
    setenv ("LD_LIBRARY_PATH", "/host/lib", 1);
    setenv ("GTK_PATH", "/host/gtk", 1);
    setenv ("GDK_BACKEND", "wayland", 1);
    setenv ("VESSAS_TEST_KEPT", "kept", 1);

    WebViewProcess process;
    ASSERT_TRUE (process.Start (program, pageRoot, 4194311));

    // Unset right after Start, so the child's environment reflects only what Start did with these
    // values.
    for (const auto* name : { "LD_LIBRARY_PATH", "GTK_PATH", "GDK_BACKEND", "VESSAS_TEST_KEPT" })
        unsetenv (name);

    for (auto& ends : hostPipes)
    {
        close (ends[0]);
        close (ends[1]);
    }

    const int pid = process.GetProcessId();
    ASSERT_TRUE (PollUntil (process, State::embedded, 10000));
    EXPECT_EQ (process.GetState(), State::embedded);

    // The orders, byte for byte, and the address nowhere on the command line.
    std::ifstream received (scratch.folder.getChildFile ("orders").getFullPathName().toStdString(),
                            std::ios::binary);
    // The orders file must hold every byte sent on descriptor 3, including any zero bytes.
    EXPECT_EQ (std::string (std::istreambuf_iterator<char> (received), {}), orders);
    EXPECT_FALSE (scratch.Read ("cmdline").contains ("127.0.0.1")) << scratch.Read ("cmdline");

    // 0 to 2 on /dev/null, 3 and 4 the pipes; anything else is the shell's own copy of its script.
    int descriptors = 0;

    // Lists the child's descriptors while it is still waiting on its helper.
    for (const auto& entry : juce::File ("/proc/" + juce::String (pid) + "/fd")
                                 .findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        const int number = entry.getFileName().getIntValue();
        const auto target = entry.getLinkedTarget().getFullPathName();
        ++descriptors;

        if (number <= 2)
            EXPECT_EQ (target, "/dev/null") << number;
        else if (number <= 4)
            EXPECT_TRUE (entry.getLinkedTarget().getFileName().startsWith ("pipe:"))
                << number << " " << target;
        else
            EXPECT_TRUE (target.endsWith ("/webview")) << number << " " << target;
    }

    // At least descriptors 0 to 4 must exist.
    EXPECT_GE (descriptors, 5);

    juce::StringArray environment;
    environment.addLines (scratch.Read ("environment"));
    EXPECT_TRUE (environment.contains ("GDK_BACKEND=x11"));
    EXPECT_TRUE (environment.contains ("VESSAS_TEST_KEPT=kept"));
    EXPECT_TRUE (environment.contains ("PATH=" + juce::SystemStats::getEnvironmentVariable ("PATH", {})));

    for (const auto& variable : environment)
        EXPECT_FALSE (variable.startsWith ("LD_LIBRARY_PATH=") || variable.startsWith ("GTK_PATH="))
            << variable;

    // A process group of its own, with whatever it started in it; stopping ends them all.
    EXPECT_EQ (scratch.Read ("group").trim().getIntValue(), pid);
    // The helper was started in the background by the script, so it shares the child's process
    // group.
    const int helper = scratch.Read ("helper").trim().getIntValue();
    ASSERT_GT (helper, 0);
    EXPECT_TRUE (IsRunning (helper));

    // After Stop, the state is stopped, the pid is reset to -1 and the child has been reaped.
    process.Stop();
    EXPECT_EQ (process.GetState(), State::stopped);
    EXPECT_EQ (process.GetProcessId(), -1);
    EXPECT_FALSE (IsRunning (pid));
    // The helper's end is only waited for, up to 5 s, since it is not this process's child.
    EXPECT_TRUE (WaitUntilGone (helper, 5000)) << "a helper of the program outlived it";
}

TEST (WebViewProcess, FailsAndLeavesNothingWhenTheProgramCannotShowThePage)
{
    Scratch scratch;
    const auto notExecutable = scratch.folder.getChildFile ("plain");
    notExecutable.replaceWithText ("#!/bin/sh\n");

    // starts is false when the program cannot be run at all, and true when it runs but then exits,
    // stays silent, reports failure or sends a record that cannot be read.
    const struct
    {
        const char* what;
        juce::File program;
        bool starts;
    } cases[] = {
        { "missing", scratch.folder.getChildFile ("missing"), false },
        { "not executable", notExecutable, false },
        { "a folder", scratch.folder, false },
        { "ends at once", scratch.Script ("ends", "exit 3\n"), true },
        { "never plugs in", scratch.Script ("silent", "exec sleep 60\n"), true },
        { "cannot show the page",
          scratch.Script ("fails", reportEmbedded + "printf 'F\\000\\000' >&4\nsleep 60\n"), true },
        { "ends later", scratch.Script ("later", reportEmbedded + "sleep 0.3\n"), true },
        { "talks nonsense", scratch.Script ("nonsense", "printf 'E\\377\\377' >&4\nsleep 60\n"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Built with 500 instead of the default used by the other tests.
        WebViewProcess process (500);
        EXPECT_EQ (process.Start (c.program, pageRoot, 4194311), c.starts);
        const int pid = process.GetProcessId();
        // Each case must end in failed with the pid reset, whatever Start returned.
        EXPECT_TRUE (PollUntil (process, State::failed, 5000));
        EXPECT_EQ (process.GetProcessId(), -1);

        // A pid exists only for the cases that were started.
        if (pid > 0)
        {
            EXPECT_FALSE (IsRunning (pid)) << "left running or unreaped";
        }
    }

    // No window to plug into is no start either.
    WebViewProcess process;
    // The last Start argument is 0 here, unlike the other tests.
    EXPECT_FALSE (process.Start (scratch.Script ("fine", reportEmbedded + "sleep 60\n"), pageRoot, 0));
    EXPECT_EQ (process.GetState(), State::failed);
}

TEST (WebViewProcess, EndsAProgramThatIgnoresTheClosedPipeAndSigterm)
{
    Scratch scratch;
    WebViewProcess process;
    // The script ignores TERM, INT and HUP and loops forever, so only a signal that cannot be
    // ignored ends it.
    ASSERT_TRUE (process.Start (scratch.Script ("stubborn", "trap '' TERM INT HUP\n" + reportEmbedded
                                                                + "while :; do sleep 1; done\n"),
                                pageRoot, 4194311));
    ASSERT_TRUE (PollUntil (process, State::embedded, 10000));
    const int pid = process.GetProcessId();

    const auto before = std::chrono::steady_clock::now();
    process.Stop();
    const auto took = std::chrono::steady_clock::now() - before;

    EXPECT_FALSE (IsRunning (pid));
    // Stop must give up on the gentler ways and end the program within 5 s.
    EXPECT_LT (took, std::chrono::seconds (5));
}

TEST (WebViewProcess, CountsAChildTheHostReapedItselfAsEnded)
{
    Scratch scratch;
    WebViewProcess process;
    ASSERT_TRUE (process.Start (scratch.Script ("brief", reportEmbedded + "exit 0\n"), pageRoot, 4194311));
    const int pid = process.GetProcessId();

    // A host that reaps every child itself.
    int status = 0;
    // Reaping the child here means Poll can no longer collect its status itself.
    ASSERT_EQ (waitpid (pid, &status, 0), pid);

    // Poll must still notice that the child has ended and report failed, and Stop afterwards must
    // leave no pid.
    EXPECT_TRUE (PollUntil (process, State::failed, 5000));
    process.Stop();
    EXPECT_EQ (process.GetProcessId(), -1);
}
