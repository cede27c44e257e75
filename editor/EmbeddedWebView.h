#pragma once

#include "editor/WebViewProcess.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

/** The editor's page on screen: vessas-webview (see WebViewProcess) plugged into this component
    over XEmbed.

    The framework's XEmbedComponent is the socket side: it makes the X window the program plugs
    into, keeps it at this component's size (GTK resizes the page with it), maps it when the program
    asks and passes keyboard focus in and out over the protocol. Its events arrive through the
    framework's own X connection, so nothing here blocks on the program.

    Create it once the editor is showing on a display, then call Start. If the program cannot start,
    does not plug in within the deadline, cannot show the page or ends on its own, `onFailure` is
    called (asynchronously, once), and the owner shows something else. Message thread only. */
class EmbeddedWebView final : public juce::Component, private juce::Timer
{
public:
    EmbeddedWebView (juce::File program, juce::String pageRoot, std::function<void()> onFailure);
    ~EmbeddedWebView() override;

    /** Starts the program. False when it could not start; `onFailure` follows as well. */
    bool Start();

    bool IsEmbedded() const noexcept { return process.GetState() == WebViewProcess::State::embedded; }

    /** Called once, when the program's window is first on screen in this one. */
    std::function<void()> onShown;
    pid_t GetProcessId() const noexcept { return process.GetProcessId(); }

    void resized() override;

private:
    void timerCallback() override;
    void ReportFailure();

    const juce::File program;
    const juce::String pageRoot;
    std::function<void()> onFailure;
    juce::XEmbedComponent socket { true, false };
    WebViewProcess process;
    bool reported = false;
    bool shown = false;
};
