#include "editor/WebViewProcess.h"

#include "foundation/ChildDescriptors.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace
{
/** Variables that make a program load libraries or modules chosen for the host (a host's launcher
    sets some of them), which may not fit GTK 3 and WebKit. */
constexpr const char* hostOnlyVariables[] = {
    "LD_LIBRARY_PATH",
    "LD_PRELOAD",
    "GTK_PATH",
    "GTK_MODULES",
    "GTK_IM_MODULE_FILE",
    "GDK_BACKEND",
    "GDK_PIXBUF_MODULE_FILE",
    "GIO_MODULE_DIR",
};

constexpr int ordersDescriptor = 3;
constexpr int reportsDescriptor = 4;

void CloseIfOpen (int& descriptor)
{
    if (descriptor >= 0)
        close (descriptor);

    descriptor = -1;
}

/** Runs in the child between fork and exec: async-signal-safe calls only. */
[[noreturn]] void BecomeProgram (const char* path, char* const* argv, char* const* environment, int nothing,
                                 int orders, int reports)
{
    setpgid (0, 0);

    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr);

    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;

    for (const int signal : { SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT })
        sigaction (signal, &standard, nullptr);

    // Above every number the steps below write to, so none is overwritten before it is used.
    nothing = fcntl (nothing, F_DUPFD, reportsDescriptor + 1);
    orders = fcntl (orders, F_DUPFD, reportsDescriptor + 1);
    reports = fcntl (reports, F_DUPFD, reportsDescriptor + 1);

    if (nothing < 0 || orders < 0 || reports < 0 || dup2 (nothing, STDIN_FILENO) < 0
        || dup2 (nothing, STDOUT_FILENO) < 0 || dup2 (nothing, STDERR_FILENO) < 0
        || dup2 (orders, ordersDescriptor) < 0 || dup2 (reports, reportsDescriptor) < 0)
        _exit (126);

    ChildDescriptors::CloseFrom (reportsDescriptor + 1);
    execve (path, argv, environment);
    _exit (127);
}
} // namespace

juce::File WebViewProcess::ProgramBesideThisBinary()
{
    Dl_info info {};
    juce::String binary;

    if (dladdr (reinterpret_cast<void*> (&WebViewProcess::ProgramBesideThisBinary), &info) != 0
        && info.dli_fname != nullptr)
        binary = juce::CharPointer_UTF8 (info.dli_fname);

    // The main program's own name may come back as it was typed, relative to a folder long left.
    if (!juce::File::isAbsolutePath (binary))
        binary = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();

    return juce::File (binary).getParentDirectory().getChildFile ("vessas-webview");
}

std::vector<std::string> WebViewProcess::ChildEnvironment (const char* const* hostEnvironment)
{
    std::vector<std::string> environment;

    for (auto* entry = hostEnvironment; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        const auto name = variable.substr (0, variable.find ('='));
        bool keep = true;

        for (const auto* dropped : hostOnlyVariables)
            keep = keep && name != dropped;

        if (keep)
            environment.push_back (variable);
    }

    environment.push_back ("GDK_BACKEND=x11");
    return environment;
}

WebViewProcess::WebViewProcess (int embedDeadlineMilliseconds)
    : embedDeadline (embedDeadlineMilliseconds)
{
}

WebViewProcess::~WebViewProcess()
{
    Stop();
}

bool WebViewProcess::Start (const juce::File& program, const juce::String& pageRoot, unsigned long window)
{
    if (state != State::notStarted)
        return false;

    state = State::failed;
    const auto path = program.getFullPathName().toStdString();

    if (!program.existsAsFile() || access (path.c_str(), X_OK) != 0 || window == 0)
        return false;

    int orders[2] = { -1, -1 };
    int reports[2] = { -1, -1 };
    const int nothing = open ("/dev/null", O_RDWR | O_CLOEXEC);

    // Written before the program exists: the pipe holds them, and no write can meet a closed end.
    const bool ready = nothing >= 0 && pipe2 (orders, O_CLOEXEC) == 0 && pipe2 (reports, O_CLOEXEC) == 0
                       && PipeRecords::Write (orders[1], 'W', std::to_string (window))
                       && PipeRecords::Write (orders[1], 'U', pageRoot.toStdString());

    // Everything the child needs is made before forking: after it, only async-signal-safe calls.
    auto environment = ChildEnvironment (environ);
    std::vector<char*> environmentPointers;
    environmentPointers.reserve (environment.size() + 1);

    for (auto& variable : environment)
        environmentPointers.push_back (variable.data());

    environmentPointers.push_back (nullptr);
    std::string name = "vessas-webview";
    char* const argv[] = { name.data(), nullptr };

    const auto child = ready ? fork() : -1;

    if (child == 0)
        BecomeProgram (path.c_str(), argv, environmentPointers.data(), nothing, orders[0], reports[1]);

    if (nothing >= 0)
        close (nothing);

    CloseIfOpen (orders[0]);
    CloseIfOpen (reports[1]);
    ordersPipe = orders[1];
    reportsPipe = reports[0];

    if (child < 0)
    {
        ClosePipes();
        return false;
    }

    // Also here, so that a signal to the group never misses the program for a race.
    setpgid (child, child);
    fcntl (reportsPipe, F_SETFL, fcntl (reportsPipe, F_GETFL) | O_NONBLOCK);
    pid = child;
    state = State::starting;
    startedAt = juce::Time::getMillisecondCounter();
    return true;
}

WebViewProcess::State WebViewProcess::Poll()
{
    if (state != State::starting && state != State::embedded)
        return state;

    ReadReports();

    if (state == State::starting
        && juce::Time::getMillisecondCounter() - startedAt > static_cast<juce::uint32> (embedDeadline))
        Fail();

    if ((state == State::starting || state == State::embedded) && HasEnded (0))
        Fail();

    return state;
}

void WebViewProcess::ReadReports()
{
    char buffer[256];
    std::vector<PipeRecords::Record> records;

    for (;;)
    {
        const auto count = read (reportsPipe, buffer, sizeof (buffer));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0 || !reader.Feed (buffer, static_cast<std::size_t> (count), records))
            break;
    }

    for (const auto& record : records)
    {
        if (record.type == 'E' && state == State::starting)
            state = State::embedded;
        else if (record.type == 'P' && pageLoadedAfter < 0)
            pageLoadedAfter = static_cast<int> (juce::Time::getMillisecondCounter() - startedAt);
        else if (record.type == 'F')
            Fail();
    }

    if (reader.IsBroken())
        Fail();
}

void WebViewProcess::Fail()
{
    Stop();
    state = State::failed;
}

bool WebViewProcess::HasEnded (int waitMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMilliseconds);

    for (;;)
    {
        siginfo_t info {};
        const auto result = waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT);

        if (result == 0 && info.si_pid == pid)
            return true;

        // ECHILD: the host reaped it already (it reaps every child, or ignores SIGCHLD). Its
        // number may be someone else's by now.
        if (result < 0 && errno != EINTR)
        {
            reapedElsewhere = true;
            return true;
        }

        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

void WebViewProcess::Stop()
{
    if (pid <= 0)
    {
        ClosePipes();
        return;
    }

    // A closed pipe is the program's own cue to close its view, which ends WebKit's processes too.
    CloseIfOpen (ordersPipe);
    HasEnded (500);

    // While it is unreaped its process group cannot be anyone else's: the signals reach the
    // program, if it still runs, and whatever helpers it left.
    Signal (SIGTERM);

    if (!HasEnded (1500))
        Signal (SIGKILL);

    Reap();
    ClosePipes();

    if (state == State::starting || state == State::embedded)
        state = State::stopped;
}

void WebViewProcess::Signal (int signal)
{
    if (reapedElsewhere)
        return;

    if (kill (-pid, signal) != 0)
        kill (pid, signal);
}

void WebViewProcess::Reap()
{
    int status = 0;

    while (!reapedElsewhere && waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    pid = -1;
}

void WebViewProcess::ClosePipes()
{
    CloseIfOpen (ordersPipe);
    CloseIfOpen (reportsPipe);
}
