#pragma once

#include <cstdint>
#include <deque>

/** Allows at most `count` actions within any `windowMilliseconds`: a page that calls a function in a
    loop cannot make the plug-in start a process per call. Refused attempts do not count.

        RateLimiter limiter ({ 3, 1000 });
        if (limiter.TryAcquire())
            DesktopOpener::Open (address);

    Not locked: one thread (the message thread) uses an instance. */
class RateLimiter
{
public:
    struct Limit
    {
        int count = 3;
        int windowMilliseconds = 1000;
    };

    explicit RateLimiter (Limit limit);

    /** True, and the action counted, when fewer than `count` were allowed within the window. */
    bool TryAcquire();

private:
    const Limit limit;
    std::deque<double> allowedAt; // milliseconds on a monotonic clock
};
