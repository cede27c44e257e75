#include "convolution/TimeDistributedChannel.h"

#include "convolution/HalfSpectrum.h"
#include "convolution/PowerOfTwo.h"
#include "convolution/RadixTwoFft.h"
#include "convolution/SpectrumMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vessas
{

TimeDistributedChannel::TimeDistributedChannel (int subBlockSize, int blockMultiplier, int stageCount,
                                                int start, const std::vector<ComplexBuffer>& partitionSpectra,
                                                int channelOfIr, const TimeDistributedChannel* inputFrom)
    : n (subBlockSize)
    , k (blockMultiplier)
    , blockSize (subBlockSize * blockMultiplier)
    , half (subBlockSize / 2)
    , stages (stageCount)
    , windowStart (start)
    , innerSize ((subBlockSize * blockMultiplier) >> stageCount)
    , chunkSize (stageCount == 0 ? subBlockSize * blockMultiplier : 2 * innerSize)
    , callsPerChunk (stageCount == 0 ? 2 : 4)
    , partitions (partitionSpectra)
    , irChannel (channelOfIr)
    , twiddles (HalfSpectrum::Prepare (subBlockSize * blockMultiplier))
    , ownSpectra (inputFrom == nullptr ? std::make_unique<FrequencyDelayLine> (
                      static_cast<int> (partitionSpectra.size()), 1, blockSize)
                                       : nullptr)
    , spectra (inputFrom == nullptr ? ownSpectra.get() : inputFrom->spectra)
    , buffers { ComplexBuffer (1, blockSize), ComplexBuffer (1, blockSize), ComplexBuffer (1, blockSize) }
    , slotPointers (partitionSpectra.size())
    , partitionPointers (partitionSpectra.size())
{
    // The first call of a chunk transforms and splits its groups (unless the spectra are taken from
    // another channel) and the last merges and transforms back. Give them fewer products so that
    // the calls cost about the same; in units of one complex product, a position costs P products
    // and about 0.4 log2 (group size) + 1 for each of the two ends, measured on AVX2 machines.
    const double products = static_cast<double> (partitionSpectra.size());
    const double end = chunkSize * (0.4 * std::log2 (static_cast<double> (innerSize)) + 1.0);
    const double first = inputFrom == nullptr ? end : 0.0;
    const double target = (chunkSize * products + first + end) / callsPerChunk;
    const double share = callsPerChunk == 2 ? chunkSize : chunkSize / 4.0;
    const int tile = chunkSize >= 64 ? 16 : 1;
    const auto positions = [&] (double fixed)
    {
        return static_cast<int> (std::clamp ((target - fixed) / products, 0.0, share)) / tile * tile;
    };

    if (callsPerChunk == 2)
    {
        const int a = inputFrom == nullptr ? chunkSize / 2 : positions (first);
        portion = { 0, a, chunkSize, chunkSize, chunkSize };
    }
    else
    {
        const int a = positions (first);
        const int d = positions (end);
        const int middle = a + (chunkSize - a - d) / 2 / tile * tile;
        portion = { 0, a, middle, chunkSize - d, chunkSize };
    }
}

TimeDistributedChannel::TimeDistributedChannel (int subBlockSize, int blockMultiplier, int stageCount,
                                                int start, const std::vector<ComplexBuffer>& partitionSpectra,
                                                int channelOfIr)
    : TimeDistributedChannel (subBlockSize, blockMultiplier, stageCount, start, partitionSpectra, channelOfIr,
                              nullptr)
{
}

TimeDistributedChannel::TimeDistributedChannel (int subBlockSize, int blockMultiplier, int stageCount,
                                                int start, const std::vector<ComplexBuffer>& partitionSpectra,
                                                int channelOfIr, const TimeDistributedChannel& inputFrom)
    : TimeDistributedChannel (subBlockSize, blockMultiplier, stageCount, start, partitionSpectra, channelOfIr,
                              &inputFrom)
{
}

void TimeDistributedChannel::Products (float* spectral, int begin, int end) noexcept
{
    if (begin >= end)
        return;

    const int count = spectra->GetCount();

    for (int p = 0; p < count; ++p)
    {
        slotPointers[static_cast<std::size_t> (p)] = spectra->Slot (p).GetChannel (0) + 2 * begin;
        partitionPointers[static_cast<std::size_t> (p)] =
            partitions[static_cast<std::size_t> (p)].GetChannel (irChannel) + 2 * begin;
    }

    SpectrumMath::SumOfProducts (spectral + 2 * begin, slotPointers.data(), partitionPointers.data(), count,
                                 end - begin, false);

    if (begin == 0)
    {
        // Position 0 holds the two real bins 0 and B, each multiplied on its own.
        float low = 0.0f, high = 0.0f;

        for (int p = 0; p < count; ++p)
        {
            const float* x = spectra->Slot (p).GetChannel (0);
            const float* h = partitions[static_cast<std::size_t> (p)].GetChannel (irChannel);
            low += x[0] * h[0];
            high += x[1] * h[1];
        }

        spectral[0] = low;
        spectral[1] = high;
    }
}

void TimeDistributedChannel::RunChunkCall (int chunk, int call) noexcept
{
    float* spectral = buffers[static_cast<std::size_t> ((4 - rotation) % 3)].GetChannel (0);

    // The chunk's positions: [0, chunkSize) for the lowest chunk, else group ga and its mirror gb.
    int firstStart = 0, secondStart = 0;
    const bool lowest = chunk == 0;

    if (!lowest)
    {
        const int octave = FloorLog2 (chunk);
        const int ga = chunk + (1 << octave);
        const int gb = 3 * (2 << octave) - 1 - ga;
        firstStart = ga * innerSize;
        secondStart = gb * innerSize;
    }

    const auto groups = [&] (auto&& action)
    {
        if (lowest)
        {
            for (int start = 0; start < chunkSize; start += innerSize)
                action (start);
        }
        else
        {
            action (firstStart);
            action (secondStart);
        }
    };

    if (call == 0 && ownSpectra != nullptr)
    {
        float* head = ownSpectra->Slot (0).GetChannel (0);
        groups ([&] (int start) { RadixTwoFft::Forward (spectral + 2 * start, innerSize); });

        if (lowest)
            HalfSpectrum::SplitLowest (spectral, head, twiddles, chunkSize);
        else
            HalfSpectrum::SplitPairs (spectral, head, twiddles, firstStart, secondStart + innerSize - 1,
                                      innerSize);
    }

    // The products overwrite the chunk's input spectrum, which has just moved into the delay line.
    const int begin = portion[static_cast<std::size_t> (call)];
    const int end = portion[static_cast<std::size_t> (call + 1)];

    if (lowest)
    {
        Products (spectral, begin, end);
    }
    else
    {
        Products (spectral, firstStart + std::min (begin, innerSize), firstStart + std::min (end, innerSize));
        Products (spectral, secondStart + std::max (begin, innerSize) - innerSize,
                  secondStart + std::max (end, innerSize) - innerSize);
    }

    if (call == callsPerChunk - 1)
    {
        if (lowest)
            HalfSpectrum::MergeLowest (spectral, spectral, twiddles, chunkSize);
        else
            HalfSpectrum::MergePairs (spectral, spectral, twiddles, firstStart, secondStart + innerSize - 1,
                                      innerSize);

        groups ([&] (int start) { RadixTwoFft::Inverse (spectral + 2 * start, innerSize); });
    }
}

void TimeDistributedChannel::Process (float* x) noexcept
{
    if (phase == 0)
    {
        rotation = (rotation + 1) % 3;

        if (ownSpectra != nullptr)
            ownSpectra->Advance();
    }

    float* input = buffers[static_cast<std::size_t> ((3 - rotation) % 3)].GetChannel (0);
    float* output = buffers[static_cast<std::size_t> ((5 - rotation) % 3)].GetChannel (0);
    const auto subBlockBytes = sizeof (float) * static_cast<std::size_t> (n);

    // The N samples pack into N / 2 complex values as they stand.
    if (ownSpectra != nullptr)
        std::memcpy (input + phase * n, x, subBlockBytes);

    // Outer inverse stages on the period before last, innermost first, each just ahead of the
    // samples this call outputs.
    for (int stage = stages - 1; stage >= 0; --stage)
    {
        if (phase < (k >> stage))
            RadixTwoFft::InverseStage (output, blockSize, stage, phase * half, phase * half + half);
    }

    // The inverse leaves the 2B real samples packed in order. The first B are this period's output;
    // they overlap the last B of the block before, which are still in the input buffer (it held that
    // block's output) until this very call clears them for its own zero padding.
    float* tail = input + blockSize + phase * n;
    const float* first = output + phase * n;

    for (int j = 0; j < n; ++j)
        x[j] = first[j] + tail[j];

    std::memset (tail, 0, subBlockBytes);

    // Outer forward stages: stage f has k / 2^f slices and runs in the last k / 2^f phases, so each
    // slice only reads values that this or an earlier call has finished.
    for (int f = 0; f < (ownSpectra != nullptr ? stages : 0); ++f)
    {
        const int slices = k >> f;

        if (phase >= k - slices)
        {
            const int slice = phase % slices;
            RadixTwoFft::ForwardStage (input, blockSize, f, slice * half, slice * half + half);
        }
    }

    // Spectral window on last period's input.
    const int windowLength = 2 << stages;

    if (phase >= windowStart && phase < windowStart + windowLength)
    {
        const int q = phase - windowStart;
        RunChunkCall (q / callsPerChunk, q % callsPerChunk);
    }

    phase = (phase + 1) % k;
}

void TimeDistributedChannel::Reset() noexcept
{
    if (ownSpectra != nullptr)
        ownSpectra->Clear();

    for (auto& buffer : buffers)
        buffer.Clear();
}

std::size_t TimeDistributedChannel::GetBytes() const noexcept
{
    return (ownSpectra != nullptr ? ownSpectra->GetBytes() : 0) + 3 * buffers[0].GetBytes();
}

} // namespace vessas
