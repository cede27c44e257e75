#pragma once

#include "foundation/RealFft.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace vessas
{

/** Convolves long signals with one long filter, seconds of each, in uniform partitions: the filter
    is cut into blocks whose spectra are made once, and each block of the signal meets every one of
    them in the frequency domain. Only the stretch of the result the caller asks for is transformed
    back, so a deconvolution that wants the lags after time zero pays for little else.

    For analysis off the audio thread: constructing and convolving allocate. One object may be used
    by one thread at a time; the filter's spectra are read-only after construction.

        OfflineConvolver convolver (filter);
        const auto y = convolver.Convolve (x.data(), x.size(), 0, x.size() + filter.size() - 1); */
class OfflineConvolver
{
public:
    /** Throws std::invalid_argument for an empty filter. */
    explicit OfflineConvolver (const std::vector<float>& filter);
    ~OfflineConvolver();

    OfflineConvolver (const OfflineConvolver&) = delete;
    OfflineConvolver& operator= (const OfflineConvolver&) = delete;

    size_t GetFilterLength() const noexcept { return filterLength; }
    int GetBlockSize() const noexcept { return blockSize; }

    /** Samples [begin, end) of signal * filter, whose full length is signalLength + filter length - 1;
        samples past it are zero. Empty when `cancelled` becomes true on the way. */
    std::vector<float> Convolve (const float* signal, size_t signalLength, size_t begin, size_t end,
                                 const std::atomic<bool>* cancelled = nullptr) const;

private:
    struct AlignedFree
    {
        void operator() (float* data) const noexcept;
    };
    using AlignedBuffer = std::unique_ptr<float[], AlignedFree>;
    static AlignedBuffer MakeBuffer (size_t floats);

    /** The floats of one spectrum, blockSize + 1 complex bins. */
    size_t BinFloats() const noexcept { return static_cast<size_t> (blockSize + 1) * 2; }
    /** Where one spectrum follows another: the transforms want every one 64-byte aligned. */
    size_t Stride() const noexcept { return (BinFloats() + 15) / 16 * 16; }

    size_t filterLength;
    int blockSize;
    size_t partitions;
    std::unique_ptr<RealFft> fft;
    AlignedBuffer filterSpectra; // partition p's bins at p * Stride()
};

} // namespace vessas
