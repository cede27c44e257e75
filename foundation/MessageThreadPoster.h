#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/** Delivers calls to the message thread on behalf of an owner that may be gone before they arrive.

    A posted call runs only while the poster still lives; the owner keeps the poster as a member, so
    a late call after the owner's destruction is dropped. The owner is destroyed on the message
    thread, so the check and the call never race with it. Post from any thread. */
class MessageThreadPoster
{
public:
    /** Queues `call` for the message thread, even when called there. */
    void Post (std::function<void()> call) const
    {
        juce::MessageManager::callAsync (
            [weak = std::weak_ptr<const char> (alive), call = std::move (call)]
            {
                if (weak.lock() != nullptr)
                    call();
            });
    }

    /** Runs `call` at once on the message thread, otherwise posts it there. */
    void RunOrPost (std::function<void()> call) const
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            call();
        else
            Post (std::move (call));
    }

private:
    std::shared_ptr<const char> alive = std::make_shared<const char> ('\0');
};
