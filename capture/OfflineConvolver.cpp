#include "capture/OfflineConvolver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vessas
{

namespace
{
/** About 32 partitions whatever the filter's length: the multiply-adds then cost some 32 per
    output sample while each transform stays small enough to plan quickly. */
int BlockSizeFor (size_t filterLength)
{
    size_t block = 256;

    while (block < 65536 && block * 32 < filterLength)
        block *= 2;

    return static_cast<int> (block);
}

/** out += a * b over `count` interleaved complex values. */
void MultiplyAdd (float* out, const float* a, const float* b, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
    {
        const auto re = a[2 * i] * b[2 * i] - a[2 * i + 1] * b[2 * i + 1];
        const auto im = a[2 * i] * b[2 * i + 1] + a[2 * i + 1] * b[2 * i];
        out[2 * i] += re;
        out[2 * i + 1] += im;
    }
}
} // namespace

void OfflineConvolver::AlignedFree::operator() (float* data) const noexcept
{
    std::free (data);
}

OfflineConvolver::AlignedBuffer OfflineConvolver::MakeBuffer (size_t floats)
{
    const auto bytes = (sizeof (float) * floats + 63) / 64 * 64;
    auto* data = static_cast<float*> (std::aligned_alloc (64, bytes));

    if (data == nullptr)
        throw std::bad_alloc();

    std::memset (data, 0, bytes);
    return AlignedBuffer (data);
}

OfflineConvolver::OfflineConvolver (const std::vector<float>& filter)
    : filterLength (filter.size())
    , blockSize (BlockSizeFor (filter.size()))
    , partitions ((filter.size() + static_cast<size_t> (blockSize) - 1) / static_cast<size_t> (blockSize))
{
    if (filter.empty())
        throw std::invalid_argument ("an empty filter");

    // A capture's analysis runs each size a few hundred times at most, once per process in the
    // command-line tool: measuring would cost more than it saves.
    fft = std::make_unique<RealFft> (2 * blockSize, FftPlanning::estimated);
    filterSpectra = MakeBuffer (partitions * Stride());
    const auto block = static_cast<size_t> (blockSize);

    for (size_t p = 0; p < partitions; ++p)
    {
        auto* bins = filterSpectra.get() + p * Stride();
        const auto count = std::min (block, filterLength - p * block);
        std::copy_n (filter.data() + p * block, count, bins);
        fft->Forward (bins);

        // The inverse transform is unscaled: fold its 1 / size in here, once.
        const auto scale = 1.0f / static_cast<float> (2 * blockSize);
        for (size_t i = 0; i < BinFloats(); ++i)
            bins[i] *= scale;
    }
}

OfflineConvolver::~OfflineConvolver() = default;

std::vector<float> OfflineConvolver::Convolve (const float* signal, size_t signalLength, size_t begin,
                                               size_t end, const std::atomic<bool>* cancelled) const
{
    end = std::max (begin, end);
    std::vector<float> result (end - begin, 0.0f);
    const auto fullLength = signalLength + filterLength - 1;

    if (signalLength == 0 || begin >= fullLength)
        return result;

    end = std::min (end, fullLength);
    const auto block = static_cast<size_t> (blockSize);
    const auto firstOutput = begin / block;
    const auto lastOutput = (end - 1) / block;
    // Output block q needs the spectra of input blocks q - partitions + 1 ... q, kept in a ring.
    const auto firstInput = firstOutput >= partitions - 1 ? firstOutput - (partitions - 1) : 0;

    auto ring = MakeBuffer (partitions * Stride());
    auto accumulator = MakeBuffer (BinFloats());
    auto time = MakeBuffer (2 * block + 2);

    for (size_t q = firstInput; q <= lastOutput; ++q)
    {
        if (cancelled != nullptr && cancelled->load (std::memory_order_relaxed))
            return {};

        // The ring's slot for block q: the previous block and this one, transformed.
        auto* slot = ring.get() + (q % partitions) * Stride();
        std::fill_n (slot, BinFloats(), 0.0f);

        for (size_t half = 0; half < 2; ++half)
        {
            if (q + half == 0)
                continue;

            const auto from = (q + half - 1) * block;

            if (from < signalLength)
                std::copy_n (signal + from, std::min (block, signalLength - from), slot + half * block);
        }

        fft->Forward (slot);

        if (q < firstOutput)
            continue;

        std::fill_n (accumulator.get(), BinFloats(), 0.0f);

        for (size_t p = 0; p < partitions && p <= q; ++p)
        {
            if (q - p < firstInput)
                break;

            MultiplyAdd (accumulator.get(), ring.get() + ((q - p) % partitions) * Stride(),
                         filterSpectra.get() + p * Stride(), static_cast<size_t> (blockSize + 1));
        }

        fft->Inverse (accumulator.get(), time.get());

        // The second half of the circular result is the linear convolution's block q.
        const auto outStart = q * block;
        const auto from = std::max (outStart, begin);
        const auto to = std::min (outStart + block, end);

        for (auto i = from; i < to; ++i)
            result[i - begin] = time[block + (i - outStart)];
    }

    return result;
}

} // namespace vessas
