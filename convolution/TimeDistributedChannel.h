#pragma once

#include "convolution/ComplexBuffer.h"
#include "convolution/FrequencyDelayLine.h"

#include <array>
#include <vector>

namespace vessas
{

/** One channel of one tail segment: uniformly partitioned overlap-add convolution with block size
    B = k * N, fed and drained in sub-blocks of N samples, whose FFT work for a block is spread over
    the k sub-block calls of the following periods.

    A period is k calls. The input of period p is gathered into one of three rotating buffers while
    the outer forward stages run on it in slices; during period p + 1 the inner transforms and the
    spectrum products run in this channel's spectral window (phases [windowStart, windowStart +
    2^(v+1))); during period p + 2 the outer inverse stages run in slices just ahead of the output.
    The output therefore lags the input by exactly 2B samples.

    Built complete by its constructor (may allocate); Process and Reset never allocate, lock or
    wait. Used by one thread at a time. */
class TimeDistributedChannel
{
public:
    /** partitions: the segment's P partition spectra (each with every IR channel at 2B complex
        values), kept by reference and never written. */
    TimeDistributedChannel (int subBlockSize, int blockMultiplier, int stages, int windowStart,
                            const std::vector<ComplexBuffer>& partitions, int irChannel);

    /** Exactly N samples, in place. */
    void Process (float* samples) noexcept;

    /** Zeroes all history; phase and ring indices keep their values, which no longer matters. */
    void Reset() noexcept;

    std::size_t GetBytes() const noexcept;

private:
    const int n;
    const int k;
    const int blockSize;
    const int fftSize;
    const int stages;
    const int windowStart;
    const std::vector<ComplexBuffer>& partitions;
    const int irChannel;

    int phase = 0;
    int rotation = 0;
    FrequencyDelayLine fdl;
    std::array<ComplexBuffer, 3> buffers;
    std::vector<float> overlap;
    std::vector<const float*> slotPointers; // per-call views for the product sum, sized once
    std::vector<const float*> partitionPointers;
};

} // namespace vessas
