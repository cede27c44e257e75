#include "editor/EmbeddedWebView.h"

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
    if (process.Poll() == WebViewProcess::State::failed)
        ReportFailure();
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
