#pragma once

#include "audio/PlayerState.h"
#include "foundation/SpscFifo.h"

#include <cstdint>
#include <variant>

/** Player commands from the message thread (the player controller) to the audio thread, which
    drains the queue at the start of every block and hands each command to the audio graph.

    Push, Pop and Drain never allocate, lock or wait. A push onto a full queue is dropped. */
class CommandQueue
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

    explicit CommandQueue (std::uint32_t capacity);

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
