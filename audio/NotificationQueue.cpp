/*
 * Owns a single-producer, single-consumer FIFO of player reports; Drain hands each popped
 * PlayerState to the visitor.
 */
#include "audio/NotificationQueue.h"

NotificationQueue::NotificationQueue (std::uint32_t capacity)
{
    fifo.Resize (capacity);
}

void NotificationQueue::Drain() noexcept
{
    // Without a visitor nothing is popped, so reports wait in the queue.
    if (visitor == nullptr)
        return;

    Element element;

    while (fifo.Pop (element))
        if (const auto* state = std::get_if<PlayerState> (&element))
            (*visitor) (*state);
}
