#include "convolution/TimeDistributedChannel.h"

#include "convolution/RadixTwoFft.h"
#include "convolution/SpectrumMath.h"

#include <algorithm>
#include <cstring>

namespace vessas
{

TimeDistributedChannel::TimeDistributedChannel (int subBlockSize, int blockMultiplier, int stageCount,
                                                int start, const std::vector<ComplexBuffer>& partitionSpectra,
                                                int channelOfIr)
    : n (subBlockSize)
    , k (blockMultiplier)
    , blockSize (subBlockSize * blockMultiplier)
    , fftSize (2 * subBlockSize * blockMultiplier)
    , stages (stageCount)
    , windowStart (start)
    , partitions (partitionSpectra)
    , irChannel (channelOfIr)
    , fdl (static_cast<int> (partitionSpectra.size()), 1, fftSize)
    , buffers { ComplexBuffer (1, fftSize), ComplexBuffer (1, fftSize), ComplexBuffer (1, fftSize) }
    , overlap (static_cast<std::size_t> (blockSize), 0.0f)
    , slotPointers (partitionSpectra.size())
    , partitionPointers (partitionSpectra.size())
{
    RadixTwoFft::Prepare();
}

void TimeDistributedChannel::Process (float* x) noexcept
{
    if (phase == 0)
    {
        rotation = (rotation + 1) % 3;
        buffers[static_cast<std::size_t> ((3 - rotation) % 3)].Clear();
        fdl.Advance();
        fdl.Slot (0).Clear();
    }

    float* input = buffers[static_cast<std::size_t> ((3 - rotation) % 3)].GetChannel (0);
    float* spectral = buffers[static_cast<std::size_t> ((4 - rotation) % 3)].GetChannel (0);
    float* output = buffers[static_cast<std::size_t> ((5 - rotation) % 3)].GetChannel (0);

    // Gather this sub-block as complex values (x, 0).
    {
        float* dst = input + 2 * phase * n;

        for (int j = 0; j < n; ++j)
        {
            dst[2 * j] = x[j];
            dst[2 * j + 1] = 0.0f;
        }
    }

    // Outer forward stages: stage f has k / 2^f slices and runs in the last k / 2^f phases, so each
    // slice only reads values that this or an earlier call has finished.
    for (int f = 0; f < stages; ++f)
    {
        const int slices = k >> f;

        if (phase >= k - slices)
        {
            const int slice = phase % slices;
            RadixTwoFft::ForwardStage (input, fftSize, f, slice * n, slice * n + n);
        }
    }

    // Spectral window on last period's input: inner transforms, products and inverse transforms.
    const int windowLength = 1 << (stages + 1);

    if (phase >= windowStart && phase < windowStart + windowLength)
    {
        const int q = phase - windowStart;
        const int innerSize = fftSize >> stages;
        const int half = innerSize / 2;
        float* head = fdl.Slot (0).GetChannel (0);

        if (q % 2 == 0)
        {
            float* chunk = spectral + 2 * (innerSize * q / 2);
            RadixTwoFft::Forward (chunk, innerSize);
            std::memcpy (head + 2 * (innerSize * q / 2), chunk,
                         sizeof (float) * 2 * static_cast<std::size_t> (innerSize));
        }

        // The products overwrite this half chunk of S, whose input spectrum has just moved on.
        const int count = fdl.GetCount();

        for (int p = 0; p < count; ++p)
        {
            slotPointers[static_cast<std::size_t> (p)] = fdl.Slot (p).GetChannel (0) + 2 * (half * q);
            partitionPointers[static_cast<std::size_t> (p)] =
                partitions[static_cast<std::size_t> (p)].GetChannel (irChannel) + 2 * (half * q);
        }

        SpectrumMath::SumOfProducts (spectral + 2 * (half * q), slotPointers.data(), partitionPointers.data(),
                                     count, half, false);

        if (q % 2 == 1)
            RadixTwoFft::Inverse (spectral + 2 * (innerSize * (q - 1) / 2), innerSize);
    }

    // Outer inverse stages on the period before last, innermost first, each just ahead of the
    // samples this call outputs.
    for (int stage = stages - 1; stage >= 0; --stage)
    {
        if (phase < (k >> stage))
            RadixTwoFft::InverseStage (output, fftSize, stage, phase * n, phase * n + n);
    }

    float* tail = overlap.data() + phase * n;
    const float* first = output + 2 * phase * n;
    const float* second = output + 2 * (phase * n + blockSize);

    for (int j = 0; j < n; ++j)
    {
        x[j] = first[2 * j] + tail[j];
        tail[j] = second[2 * j];
    }

    phase = (phase + 1) % k;
}

void TimeDistributedChannel::Reset() noexcept
{
    fdl.Clear();

    for (auto& buffer : buffers)
        buffer.Clear();

    std::fill (overlap.begin(), overlap.end(), 0.0f);
}

std::size_t TimeDistributedChannel::GetBytes() const noexcept
{
    return fdl.GetBytes() + 3 * buffers[0].GetBytes() + overlap.size() * sizeof (float);
}

} // namespace vessas
