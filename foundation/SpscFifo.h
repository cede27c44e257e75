#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

/** A fixed-capacity ring for exactly one producer thread and one consumer thread.

    Push and Pop never allocate, lock or wait, so either side may be the audio thread. A push onto
    a full ring drops the element. Resize allocates and must only run before either side starts.

    The ring has maxIndex + 1 cells and holds at most maxIndex elements: one cell always stays free
    so that "empty" (read == write) and "full" (advance(write) == read) are distinguishable without
    a shared counter. */
template <typename Element>
class SpscFifo
{
public:
    explicit SpscFifo (std::uint32_t capacity = 1) { Resize (capacity); }

    SpscFifo (const SpscFifo&) = delete;
    SpscFifo& operator= (const SpscFifo&) = delete;

    void Resize (std::uint32_t capacity)
    {
        maxIndex = capacity;
        readPosition.store (0);
        writePosition.store (0);
        cells.resize (static_cast<std::size_t> (capacity) + 1);
    }

    /** Producer side. Returns false when the ring was full and the element was dropped. */
    bool Push (const Element& element) noexcept
    {
        const auto write = writePosition.load();
        const auto next = Advance (write);

        if (next == readPosition.load())
            return false;

        cells[write] = element;
        writePosition.store (next); // publishes the cell to the consumer
        return true;
    }

    /** Consumer side. Returns false when the ring was empty. */
    bool Pop (Element& out) noexcept
    {
        const auto read = readPosition.load();

        if (read == writePosition.load())
            return false;

        out = cells[read];
        readPosition.store (Advance (read)); // hands the cell back to the producer
        return true;
    }

    std::uint32_t GetCapacity() const noexcept { return maxIndex; }

private:
    std::uint32_t Advance (std::uint32_t position) const noexcept
    {
        return position == maxIndex ? 0 : position + 1;
    }

    std::uint32_t maxIndex = 0;
    // Each side writes only its own position; separate cache lines keep them from ping-ponging.
    alignas (64) std::atomic<std::uint32_t> readPosition { 0 };
    alignas (64) std::atomic<std::uint32_t> writePosition { 0 };
    std::vector<Element> cells;
};
