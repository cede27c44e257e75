#pragma once

#include "convolution/Convolver.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace vessas
{

/** One slot of a convolver queue: empty, or the sole owner of one convolver. */
using ConvolverSlot = std::variant<std::unique_ptr<Convolver>>;

/** Fixed ring of 400 convolver slots for one producer thread and one consumer thread; at most 399
    are filled, one cell always stays free to tell full from empty.

    Push and Drain only move pointers: they never allocate, lock or wait, so either side may be the
    audio thread. The slots are allocated by the constructor. */
class ConvolverRing
{
public:
    static constexpr std::uint32_t NumSlots = 400;

    ConvolverRing()
        : slots (NumSlots)
    {
    }
    ConvolverRing (const ConvolverRing&) = delete;
    ConvolverRing& operator= (const ConvolverRing&) = delete;

    /** Producer side. Moves the convolver in and returns true, or returns false and leaves it with
        the caller when the ring is full. */
    bool Push (std::unique_ptr<Convolver>& convolver) noexcept
    {
        const auto write = writePosition.load (std::memory_order_relaxed);
        const auto next = (write + 1) % NumSlots;

        if (next == readPosition.load (std::memory_order_acquire))
            return false;

        std::get<0> (slots[write]) = std::move (convolver);
        writePosition.store (next, std::memory_order_release);
        return true;
    }

    /** Consumer side: hands every filled slot, oldest first, to `visit` (which takes ownership) and
        frees the slots. Convolvers pushed meanwhile are handed over now or by the next drain. */
    template <typename Visit>
    void Drain (Visit&& visit)
    {
        auto read = readPosition.load (std::memory_order_relaxed);

        while (read != writePosition.load (std::memory_order_acquire))
        {
            auto convolver = std::move (std::get<0> (slots[read]));
            read = (read + 1) % NumSlots;
            readPosition.store (read, std::memory_order_release);
            visit (std::move (convolver));
        }
    }

private:
    std::vector<ConvolverSlot> slots;
    alignas (64) std::atomic<std::uint32_t> readPosition { 0 };
    alignas (64) std::atomic<std::uint32_t> writePosition { 0 };
};

} // namespace vessas
