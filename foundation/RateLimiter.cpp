/*
 * Keeps the times of granted actions and refuses once `count` of them fall within the window.
 */
#include "foundation/RateLimiter.h"

#include <juce_core/juce_core.h>

RateLimiter::RateLimiter (Limit limitToUse)
    : limit (limitToUse)
{
}

bool RateLimiter::TryAcquire()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // Times at least one window old drop out first.
    while (!allowedAt.empty() && now - allowedAt.front() >= limit.windowMilliseconds)
        allowedAt.pop_front();

    if (static_cast<int> (allowedAt.size()) >= limit.count)
        return false;

    allowedAt.push_back (now);
    return true;
}
