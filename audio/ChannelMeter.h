#pragma once

#include <atomic>

/** The level of one channel since the page last looked: the largest absolute sample value and a
    latched clip flag. One writer (the audio thread) and readers on the message thread; both
    values are atomics, nothing else is synchronised. */
struct ChannelMeter
{
    std::atomic<bool> isClipping { false };
    std::atomic<float> peakValue { 0.0f };
};
