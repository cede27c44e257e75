/*
 * Empties the ring on the disposal thread, handing each retired convolver, oldest first, to the
 * visitor.
 */
#include "convolution/ConvolutionNotificationQueue.h"

namespace vessas
{

void ConvolutionNotificationQueue::Drain()
{
    ring.Drain ([this] (std::unique_ptr<Convolver> convolver)
                { visitor.DisposeConvolver (std::move (convolver)); });
}

} // namespace vessas
