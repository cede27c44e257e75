#pragma once

#include "convolution/ConvolverRing.h"

namespace vessas
{

/** New convolvers from the loading jobs (one producer at a time, under the engine's load lock) to
    the audio thread, which drains the queue at the start of every block.

    Push and Drain never allocate, lock or wait. */
class ConvolutionCommandQueue
{
public:
    /** Implemented by the consumer; receives every new convolver in order of arrival. */
    class Visitor
    {
    public:
        virtual ~Visitor() = default;
        virtual void ReceiveConvolver (std::unique_ptr<Convolver> convolver) noexcept = 0;
    };

    explicit ConvolutionCommandQueue (Visitor& consumer)
        : visitor (consumer)
    {
    }

    /** Returns false, leaving the convolver with the caller, when 399 convolvers are waiting. */
    bool Push (std::unique_ptr<Convolver>& convolver) noexcept { return ring.Push (convolver); }
    void Drain() noexcept;
    /** Approximate from any thread but the two sides: exact once both are quiet. */
    bool IsEmpty() const noexcept { return ring.IsEmpty(); }

private:
    Visitor& visitor;
    ConvolverRing ring;
};

} // namespace vessas
