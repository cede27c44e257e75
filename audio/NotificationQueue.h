#pragma once

#include "audio/PlayerState.h"
#include "foundation/SpscFifo.h"

#include <cstdint>
#include <variant>

/** Player reports from the audio thread back to the message thread, where the audio engine's timer
    drains the queue and forwards each state to the player controller. While the host is not
    processing (construction, prepare, release) the message thread may be the producer instead.

    Push, Pop and Drain never allocate, lock or wait. A push onto a full queue is dropped. */
class NotificationQueue
{
public:
    using Element = std::variant<PlayerState>;

    /** Implemented by the consumer; receives every popped element in order of arrival. */
    class Visitor
    {
    public:
        virtual ~Visitor() = default;
        virtual void operator() (const PlayerState& state) = 0;
    };

    explicit NotificationQueue (std::uint32_t capacity);

    /** Set once by the owner after construction, before either side runs. */
    void SetVisitor (Visitor* newVisitor) noexcept { visitor = newVisitor; }

    bool Push (const Element& element) noexcept { return fifo.Push (element); }
    bool Pop (Element& out) noexcept { return fifo.Pop (out); }

    /** Consumer side: pops until empty, dispatching each element to the visitor. Elements pushed
        while the drain runs are dispatched now or in the next drain, never lost. */
    void Drain() noexcept;

private:
    Visitor* visitor = nullptr;
    SpscFifo<Element> fifo;
};
