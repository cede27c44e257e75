#pragma once

#include "convolution/ConvolverRing.h"

namespace vessas
{

/** Retired convolvers from the audio thread to the disposal thread, which destroys them, so that
    the audio thread never frees a convolver's memory.

    Push never allocates, locks or waits. Drain runs the visitor, which frees memory: never call it
    on the audio thread. */
class ConvolutionNotificationQueue
{
public:
    /** Implemented by the consumer; receives every retired convolver in order of retirement. */
    class Visitor
    {
    public:
        virtual ~Visitor() = default;
        virtual void DisposeConvolver (std::unique_ptr<Convolver> convolver) = 0;
    };

    explicit ConvolutionNotificationQueue (Visitor& consumer)
        : visitor (consumer)
    {
    }

    /** Returns false, leaving the convolver with the caller, when 399 convolvers are waiting. */
    bool Push (std::unique_ptr<Convolver>& convolver) noexcept { return ring.Push (convolver); }
    void Drain();

private:
    Visitor& visitor;
    ConvolverRing ring;
};

} // namespace vessas
