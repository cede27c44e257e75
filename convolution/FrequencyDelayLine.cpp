/*
 * Builds every spectrum of the ring up front, so Advance and Slot only move an index, and clears
 * or measures all slots together.
 */
#include "convolution/FrequencyDelayLine.h"

namespace vessas
{

FrequencyDelayLine::FrequencyDelayLine (int numSlots, int numChannels, int size)
    : count (numSlots)
{
    slots.reserve (static_cast<std::size_t> (numSlots));

    for (int i = 0; i < numSlots; ++i)
        slots.emplace_back (numChannels, size);
}

void FrequencyDelayLine::Clear() noexcept
{
    for (auto& slot : slots)
        slot.Clear();
}

std::size_t FrequencyDelayLine::GetBytes() const noexcept
{
    std::size_t bytes = 0;

    for (const auto& slot : slots)
        bytes += slot.GetBytes();

    return bytes;
}

} // namespace vessas
