#pragma once

#include "convolution/Convolver.h"

#include <atomic>
#include <memory>

namespace vessas
{

/** Hands new convolvers from the loading jobs (one producer at a time, under the engine's load lock)
    to the audio thread, which drains it at the start of every block.

    It holds at most one convolver. A newer one replaces one the audio thread has not taken yet, and
    the replaced one goes back to the producer, off the audio thread. So however long the audio
    thread does not drain (a bypassed plug-in is not processed at all), waiting convolvers never
    pile up, and the audio thread never frees one it did not play.

    Push and Drain never allocate, lock or wait. */
class ConvolutionCommandQueue
{
public:
    /** Implemented by the consumer; receives the newest convolver. */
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

    ~ConvolutionCommandQueue() { delete waiting.exchange (nullptr); }

    ConvolutionCommandQueue (const ConvolutionCommandQueue&) = delete;
    ConvolutionCommandQueue& operator= (const ConvolutionCommandQueue&) = delete;

    /** Producer side. Returns the convolver this one replaced, never taken by the audio thread, for
        the caller to destroy; null when none was waiting. */
    std::unique_ptr<Convolver> Push (std::unique_ptr<Convolver> convolver) noexcept
    {
        return std::unique_ptr<Convolver> (waiting.exchange (convolver.release(), std::memory_order_acq_rel));
    }

    /** Consumer side: hands the waiting convolver, if any, to the visitor. */
    void Drain() noexcept
    {
        if (auto* convolver = waiting.exchange (nullptr, std::memory_order_acq_rel))
            visitor.ReceiveConvolver (std::unique_ptr<Convolver> (convolver));
    }

    /** Exact once both sides are quiet; from another thread it may lag by a block. */
    bool IsEmpty() const noexcept { return waiting.load (std::memory_order_acquire) == nullptr; }

private:
    Visitor& visitor;
    std::atomic<Convolver*> waiting { nullptr };
};

} // namespace vessas
