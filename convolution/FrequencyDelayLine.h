#pragma once

#include "convolution/ComplexBuffer.h"

#include <vector>

namespace vessas
{

/** A ring of spectra, newest first: after Advance, Slot (0) is the new head and Slot (q) holds
    the spectrum of the block q periods older.

    Allocates only in its constructor; Advance and Slot are safe on the audio thread. */
class FrequencyDelayLine
{
public:
    FrequencyDelayLine (int numSlots, int numChannels, int size);

    /** Moves the head back by one slot; the caller clears the new head if it needs it empty. */
    void Advance() noexcept { head = head == 0 ? count - 1 : head - 1; }

    ComplexBuffer& Slot (int age) noexcept { return slots[static_cast<std::size_t> ((head + age) % count)]; }
    const ComplexBuffer& Slot (int age) const noexcept
    {
        return slots[static_cast<std::size_t> ((head + age) % count)];
    }

    int GetCount() const noexcept { return count; }
    void Clear() noexcept;
    std::size_t GetBytes() const noexcept;

private:
    std::vector<ComplexBuffer> slots;
    int count;
    int head = 0;
};

} // namespace vessas
