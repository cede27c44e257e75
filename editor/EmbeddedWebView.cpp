#include "editor/EmbeddedWebView.h"

#include "editor/ScopedX11ErrorTrap.h"

EmbeddedWebView::EmbeddedWebView (juce::File programToRun, juce::String root, std::function<void()> failure)
    : program (std::move (programToRun))
    , pageRoot (std::move (root))
    , onFailure (std::move (failure))
{
    setOpaque (true);
    addAndMakeVisible (socket);
}

EmbeddedWebView::~EmbeddedWebView()
{
    stopTimer();

    {
        // The socket lets go of the program's window first, while it may still be there (its
        // release is also the program's cue to end). If the program ended on its own, the window
        // went with it, and the socket's calls on it fail.
        const ScopedX11ErrorTrap trap;
        socket.removeClient();
    }

    process.Stop();
}

bool EmbeddedWebView::Start()
{
    if (!process.Start (program, pageRoot, socket.getHostWindowID()))
    {
        ReportFailure();
        return false;
    }

    startTimer (100);
    return true;
}

void EmbeddedWebView::resized()
{
    socket.setBounds (getLocalBounds());
}

void EmbeddedWebView::timerCallback()
{
    const auto state = process.Poll();

    if (state == WebViewProcess::State::failed)
        ReportFailure();

    if (state == WebViewProcess::State::embedded && !shown)
    {
        shown = true;

        if (onShown != nullptr)
            onShown();
    }
}

void EmbeddedWebView::ReportFailure()
{
    stopTimer();

    if (reported || onFailure == nullptr)
        return;

    reported = true;
    // The owner is likely to delete this component in answer: never while it is on the stack.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<EmbeddedWebView> (this)]
        {
            // A copy: the owner may delete this component, and so
            // the function, while it runs.
            if (safe != nullptr)
                if (auto callback = safe->onFailure)
                    callback();
        });
}
