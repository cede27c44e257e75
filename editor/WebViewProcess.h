#pragma once

#include "foundation/PipeRecords.h"

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

/** Runs vessas-webview, the program that shows the editor's page, for one editor.

    The host's process never loads GTK or WebKit: they live in that program, which is exec'd fresh
    with its own X connection and plugs itself into the editor's window over XEmbed. This class
    starts it, tells it where and what to show, watches it and ends it:

    - It keeps none of the host's descriptors and none of the host's LD_LIBRARY_PATH, LD_PRELOAD
      or GTK module settings, which name libraries built for the host rather than for us.
    - The page's address carries its access token, so it goes over a pipe made close-on-exec
      (never on a command line, which every local user can read, and never into programs the host
      starts later). Our end of that pipe stays open for the program's life: when it closes, the
      program ends, so a host that dies leaves nothing behind.
    - The program leads a process group of its own, with WebKit's helper processes in it, so a
      terminal's Ctrl-C reaches the host alone and closing the editor ends all of them.
    - It is always reaped. A host that reaps every child itself makes it vanish (ECHILD): that
      counts as ended.

    Message thread only (or any one thread). */
class WebViewProcess
{
public:
    enum class State
    {
        notStarted,
        /** Running, not plugged into the window yet. */
        starting,
        /** Plugged into the window. */
        embedded,
        /** Could not start, did not plug in before the deadline, failed to show the page or
            ended on its own. It has been ended and reaped. */
        failed,
        /** Ended by Stop. */
        stopped,
    };

    /** The program as it ships: beside the binary this code was loaded from (the plug-in's
        shared object inside its bundle, or the standalone application's executable). Never looked
        for on the PATH. */
    static juce::File ProgramBesideThisBinary();

    /** The environment the program gets: the host's, without the variables that load the host's
        own libraries, and with GTK on X11. */
    static std::vector<std::string> ChildEnvironment (const char* const* hostEnvironment);

    explicit WebViewProcess (int embedDeadlineMilliseconds = 10000);
    ~WebViewProcess();

    WebViewProcess (const WebViewProcess&) = delete;
    WebViewProcess& operator= (const WebViewProcess&) = delete;

    /** Starts `program` to show `pageRoot` in the X window `window`. False when it could not be
        started (missing, not executable, no processes left); the state is then `failed`. One
        start per object. */
    bool Start (const juce::File& program, const juce::String& pageRoot, unsigned long window);

    /** Reads what the program reported and notices its end. Cheap; call it from a timer. */
    State Poll();

    State GetState() const noexcept { return state; }

    /** Milliseconds from Start to the page's first completed load, or -1 while it has not loaded. */
    int GetMillisecondsToPageLoad() const noexcept { return pageLoadedAfter; }

    /** The program's process id while it runs, else -1. */
    pid_t GetProcessId() const noexcept { return pid; }

    /** Ends the program and its helpers and reaps it: it gets the closed pipe, then SIGTERM, then
        SIGKILL, and this returns within about two seconds whatever it does. */
    void Stop();

private:
    void Fail();
    void ReadReports();
    /** True once the program has ended; does not reap it. */
    bool HasEnded (int waitMilliseconds);
    void Reap();
    /** To the program's process group, or to the program when it has none. */
    void Signal (int signal);
    void ClosePipes();

    const int embedDeadline;
    State state = State::notStarted;
    pid_t pid = -1;
    int ordersPipe = -1;
    int reportsPipe = -1;
    PipeRecords::Reader reader;
    juce::uint32 startedAt = 0;
    int pageLoadedAfter = -1;
    bool reapedElsewhere = false;
};
