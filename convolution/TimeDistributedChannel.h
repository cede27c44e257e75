#pragma once

#include "convolution/ComplexBuffer.h"
#include "convolution/FrequencyDelayLine.h"

#include <array>
#include <memory>
#include <vector>

namespace vessas
{

/** One channel of one tail segment: uniformly partitioned overlap-add convolution with block size
    B = k * N, fed and drained in sub-blocks of N samples, whose FFT work for a block is spread over
    the k sub-block calls of the following periods.

    Transforms are real: a block of 2B samples (B input samples and B zeros) is packed into B
    complex values and transformed by the B-point complex FFT, and spectra are half spectra of B
    complex values (HalfSpectrum), so the delay line and the IR hold 8 bytes per sample each.

    A period is k calls. The input of period p is gathered into one of three rotating buffers while
    the outer forward stages run on it in slices; during period p + 1 the inner transforms, the
    split into half spectra, the spectrum products and the merge run in this channel's spectral
    window (phases [windowStart, windowStart + 2^(v+1))); during period p + 2 the outer inverse
    stages run in slices just ahead of the output. The output therefore lags the input by exactly
    2B samples. The overlap-add tail of a block stays in its buffer until the buffer, gathering
    input again, reaches it, so no separate overlap buffer is needed.

    The window works through the 2^v inner groups in chunks whose half spectrum pairs stay inside
    the chunk: the two lowest groups, then each group with its mirror group in the same octave. A
    chunk gets four calls (two when v = 0): the first transforms its groups and splits them, the
    last merges and transforms back, and the products are shared out so that every call of the
    window costs about the same.

    A channel that reads the same input as an earlier one can take that channel's input spectra
    instead of transforming its own: it then keeps no delay line, skips the forward transforms and
    the split, and only multiplies, merges and transforms back. Its window must come after the
    other channel's, which splits each new spectrum into the shared delay line during its own.

    Built complete by its constructor (may allocate); Process and Reset never allocate, lock or
    wait. Used by one thread at a time. */
class TimeDistributedChannel
{
public:
    /** partitions: the segment's P half spectra (each with every IR channel at B complex values,
        made by HalfSpectrum::Forward), kept by reference and never written. */
    TimeDistributedChannel (int subBlockSize, int blockMultiplier, int stages, int windowStart,
                            const std::vector<ComplexBuffer>& partitions, int irChannel);

    /** A channel that takes its input spectra from `inputFrom`, which must outlive it, be processed
        before it in every call and have a window that ends no later than this one starts. */
    TimeDistributedChannel (int subBlockSize, int blockMultiplier, int stages, int windowStart,
                            const std::vector<ComplexBuffer>& partitions, int irChannel,
                            const TimeDistributedChannel& inputFrom);

    TimeDistributedChannel (TimeDistributedChannel&&) = default;

    /** Exactly N samples, in place. */
    void Process (float* samples) noexcept;

    /** Zeroes all history; phase and ring indices keep their values, which no longer matters. */
    void Reset() noexcept;

    std::size_t GetBytes() const noexcept;

    int GetWindowStart() const noexcept { return windowStart; }
    int GetWindowLength() const noexcept { return 2 << stages; }
    bool TakesInputSpectra() const noexcept { return ownSpectra == nullptr; }

private:
    TimeDistributedChannel (int subBlockSize, int blockMultiplier, int stages, int windowStart,
                            const std::vector<ComplexBuffer>& partitions, int irChannel,
                            const TimeDistributedChannel* inputFrom);

    void RunChunkCall (int chunk, int call) noexcept;
    void Products (float* spectral, int begin, int end) noexcept;

    const int n;
    const int k;
    const int blockSize; // B: real samples per block, complex values per spectrum
    const int half;      // complex values per sub-block of N real samples
    const int stages;
    const int windowStart;
    const int innerSize; // complex values per inner group, B / 2^v
    const int chunkSize; // positions per chunk: two groups, or the whole spectrum when v = 0
    const int callsPerChunk;
    std::array<int, 5> portion {}; // the chunk's positions done by products in each of its calls
    const std::vector<ComplexBuffer>& partitions;
    const int irChannel;
    const float* twiddles;

    int phase = 0;
    int rotation = 0;
    std::unique_ptr<FrequencyDelayLine> ownSpectra; // null when the input spectra are another's
    const FrequencyDelayLine* spectra;
    std::array<ComplexBuffer, 3> buffers;
    std::vector<const float*> slotPointers; // per-call views for the product sum, sized once
    std::vector<const float*> partitionPointers;
};

} // namespace vessas
