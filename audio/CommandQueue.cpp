/*
 * Owns a single-producer, single-consumer FIFO of player commands; Drain hands each popped
 * PlayerState to the visitor.
 */
#include "audio/CommandQueue.h"

CommandQueue::CommandQueue (std::uint32_t capacity)
{
    fifo.Resize (capacity);
}

void CommandQueue::Drain() noexcept
{
    // Without a visitor nothing is popped, so commands wait in the queue.
    if (visitor == nullptr)
        return;

    Element element;

    while (fifo.Pop (element))
        if (const auto* state = std::get_if<PlayerState> (&element))
            (*visitor) (*state);
}
