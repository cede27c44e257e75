/*
 * Each convolver taken from the ring passes, with its ownership, to the visitor.
 */
#include "convolution/ConvolutionCommandQueue.h"

namespace vessas
{

void ConvolutionCommandQueue::Drain() noexcept
{
    ring.Drain ([this] (std::unique_ptr<Convolver> convolver)
                { visitor.ReceiveConvolver (std::move (convolver)); });
}

} // namespace vessas
