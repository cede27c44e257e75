// The editor's web view in a window under an X server, with the editor made in this process (the
// build puts vessas-webview beside this test, where the editor looks for it): what happens when the
// program dies under an open editor, whether keys typed into the page reach it, and whether the
// program's window keeps the size of the window it is in.

#include "host/BareXEmbedSocket.h"
#include "host/HostProcesses.h"
#include "host/XErrors.h"
#include "support/LocalHttpServer.h"

#include "editor/AudioPluginAudioProcessorEditor.h"
#include "editor/WebViewProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{
template <typename Condition>
bool PumpUntil (Condition condition, int milliseconds)
{
    for (auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
         juce::Time::getMillisecondCounter() < end;)
    {
        if (condition())
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return condition();
}

int WebViewProgram()
{
    for (const int pid : HostProcesses::Descendants())
        if (HostProcesses::NameOf (pid) == "vessas-webview")
            return pid;

    return -1;
}

/** An instance of our own with its editor on the desktop, showing its page. */
struct ShownEditor
{
    /** On the desktop, or inside `hostWindow` (an X window) as a plug-in's editor is. */
    explicit ShownEditor (PluginSettings settings = {}, unsigned long hostWindow = 0)
        : processor (Made (folder.getFile()), std::move (settings))
    {
        editor.reset (dynamic_cast<AudioPluginAudioProcessorEditor*> (processor.createEditor()));

        if (editor != nullptr)
        {
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0, reinterpret_cast<void*> (hostWindow));
            editor->setVisible (true);
        }
    }

    static juce::File Made (const juce::File& folder)
    {
        folder.createDirectory();
        return folder;
    }

    bool ShowsThePage()
    {
        return editor != nullptr
               && PumpUntil (
                   [this]
                   { return editor->IsShowingEmbeddedBrowser() && editor->GetBridge().IsPageConnected(); },
                   30000);
    }

    juce::TemporaryFile folder;
    AudioPluginAudioProcessor processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};

bool HasDisplay()
{
    return XErrors::Prepare();
}
} // namespace

TEST (EditorWebView, ShowsTheFallbackWhenTheProgramDiesAndTheHostCarriesOn)
{
    if (!HasDisplay())
        GTEST_SKIP() << "needs an X display; scripts/test runs this under Xvfb";

    XErrors::Take();
    ShownEditor shown;
    ASSERT_TRUE (shown.ShowsThePage()) << "the web view never showed the page";
    const int program = WebViewProgram();
    ASSERT_GT (program, 0);
    const auto helpers = HostProcesses::Descendants();

    ASSERT_EQ (kill (program, SIGKILL), 0);

    ASSERT_TRUE (PumpUntil ([&] { return shown.editor->IsShowingFallback(); }, 5000))
        << "the editor did not offer the page in a web browser";
    EXPECT_FALSE (shown.editor->IsShowingEmbeddedBrowser());

    // The program was reaped, and WebKit's helpers went with it.
    EXPECT_TRUE (PumpUntil (
        [&]
        {
            for (const int pid : helpers)
                if (HostProcesses::IsAlive (pid))
                    return false;
            return HostProcesses::Zombies ("vessas-webview").empty();
        },
        10000))
        << "a process of the web view outlived it";

    // The host carries on: the editor still serves its page (to a web browser, now) and closes.
    EXPECT_TRUE (shown.editor->serveResource ("/").has_value());
    shown.editor.reset();
    EXPECT_TRUE (HostProcesses::Descendants().empty());
    // Its window went with the program, and the socket that held it must not name it any more:
    // a GTK 2 host exits on the X error.
    EXPECT_EQ (XErrors::Take(), std::vector<std::string> {});
}

TEST (EditorWebView, KeysTypedIntoThePagesSearchReachTheCatalogue)
{
    if (!HasDisplay())
        GTEST_SKIP() << "needs an X display; scripts/test runs this under Xvfb";

    // Stands in for the catalogue: it answers every search with no vessas, and keeps the requests.
    LocalHttpServer catalogue;
    LocalHttpServer::Route noVessas { 200, "application/json", R"({"data":[],"count":0})" };
    noVessas.anyOrigin = true;
    catalogue.SetRoute ("/api/vessas", noVessas);
    ASSERT_TRUE (catalogue.Start());
    PluginSettings settings;
    settings.contentServers = ContentServers::AtOrigin (catalogue.GetBaseUrl());

    ShownEditor shown (std::move (settings));
    ASSERT_TRUE (shown.ShowsThePage()) << "the web view never showed the page";
    // Time to draw the page the bridge has started to feed.
    PumpUntil ([] { return false; }, 2000);

    // The Browse tab, then its search field, where a user clicks, at the page's 1100 x 600 layout.
    const auto window = juce::String (
        reinterpret_cast<juce::pointer_sized_uint> (shown.editor->getPeer()->getNativeHandle()));
    juce::ChildProcess xdotool;
    ASSERT_TRUE (xdotool.start (
        juce::StringArray { "xdotool", "mousemove", "--window", window, "93",  "79", "click", "1", "sleep",
                            "0.5",     "mousemove", "--window", window, "640", "72", "click", "1", "sleep",
                            "0.5",     "type",      "--delay",  "50",   "hall" }))
        << "xdotool is missing (scripts/install-deps installs it)";
    ASSERT_TRUE (PumpUntil ([&] { return !xdotool.isRunning(); }, 20000));
    EXPECT_EQ (xdotool.getExitCode(), 0u) << xdotool.readAllProcessOutput();

    const auto searched = [&]
    {
        for (const auto& target : catalogue.GetRequestTargets())
            if (target.find ("search=hall") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE (PumpUntil (searched, 10000)) << "the page never searched for what was typed; it asked for: "
                                              << juce::StringArray (
                                                     [&]
                                                     {
                                                         juce::StringArray all;
                                                         for (const auto& t : catalogue.GetRequestTargets())
                                                             all.add (t);
                                                         return all;
                                                     }())
                                                     .joinIntoString (" ");
}

TEST (EditorWebView, TheProgramsWindowTakesTheSizeOfTheWindowItIsInAndFollowsIt)
{
    if (!HasDisplay())
        GTEST_SKIP() << "needs an X display; scripts/test runs this under Xvfb";

    LocalHttpServer server;
    server.SetRoute ("/page/",
                     { 200, "text/html", "<!doctype html><body style=\"background:#246\">page</body>" });
    ASSERT_TRUE (server.Start());
    // A socket that never sizes what plugs into it: GTK alone would leave the page at 200 x 200 in
    // a corner of it, which is what an embedder that loses the race with GTK shows.
    BareXEmbedSocket socket (640, 480);
    ASSERT_TRUE (socket.IsOpen());
    WebViewProcess program;
    ASSERT_TRUE (program.Start (WebViewProcess::ProgramBesideThisBinary(), server.GetBaseUrl() + "/page/",
                                socket.GetWindow()));

    unsigned long plug = 0;
    ASSERT_TRUE (PumpUntil (
        [&]
        {
            plug = socket.MapPlug();
            return plug != 0 && program.Poll() == WebViewProcess::State::embedded;
        },
        20000))
        << "the program never plugged in";

    const auto hasSize = [&] (int width, int height)
    {
        return PumpUntil ([&] { return socket.SizeOf (plug) == std::pair { width, height }; }, 5000);
    };
    EXPECT_TRUE (hasSize (640, 480)) << "the plug is " << socket.SizeOf (plug).first << " x "
                                     << socket.SizeOf (plug).second << " in a 640 x 480 window";

    socket.Resize (900, 560);
    EXPECT_TRUE (hasSize (900, 560)) << "the plug is " << socket.SizeOf (plug).first << " x "
                                     << socket.SizeOf (plug).second << " in a 900 x 560 window";

    program.Stop();
    EXPECT_EQ (program.GetState(), WebViewProcess::State::stopped);
    XErrors::Take();
}

TEST (EditorWebView, AnEditorTakesTheSizeOfAHostWindowThatNeverSizesIt)
{
    if (!HasDisplay())
        GTEST_SKIP() << "needs an X display; scripts/test runs this under Xvfb";

    // jalv.qt5 caps its first window at two thirds of the screen (853 px of 1280), and now and then
    // leaves the editor's own window at the editor's 1100 px inside it: the page's right part is
    // then out of sight. This host window never sizes what it holds.
    BareXEmbedSocket host (853, 600);
    ASSERT_TRUE (host.IsOpen());
    ShownEditor shown ({}, host.GetWindow());
    ASSERT_TRUE (shown.ShowsThePage()) << "the web view never showed the page";

    EXPECT_TRUE (
        PumpUntil ([&] { return shown.editor->getWidth() == 853 && shown.editor->getHeight() == 600; }, 5000))
        << "the editor is " << shown.editor->getWidth() << " x " << shown.editor->getHeight()
        << " in a host window of 853 x 600";
}
