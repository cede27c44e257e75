#pragma once

#include <complex>
#include <cstddef>
#include <memory>

namespace vessas
{

/** Channels of complex single-precision spectra in one contiguous, SIMD-aligned block.

    Each channel is `size` interleaved (real, imaginary) values, i.e. a 2 * size float array, the
    shape the real-only transforms work on. Channel starts are 64-byte aligned so every channel
    can be handed to the same FFT plan.

    Allocates only in its constructor; everything else is safe on the audio thread. */
class ComplexBuffer
{
public:
    ComplexBuffer (int numChannels, int size);

    int GetNumChannels() const noexcept { return numChannels; }
    int GetSize() const noexcept { return size; }

    float* GetChannel (int channel) noexcept
    {
        return data.get() + static_cast<std::size_t> (channel) * stride;
    }
    const float* GetChannel (int channel) const noexcept
    {
        return data.get() + static_cast<std::size_t> (channel) * stride;
    }

    void Clear() noexcept;
    /** Bytes held, for memory reports. */
    std::size_t GetBytes() const noexcept;

private:
    struct Free
    {
        void operator() (float* p) const noexcept;
    };

    int numChannels;
    int size;
    std::size_t stride; // floats from one channel start to the next
    std::unique_ptr<float[], Free> data;
};

} // namespace vessas
