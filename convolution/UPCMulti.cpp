/*
 * Runs the zero-latency head. Process cuts any block into pieces that end at N-block boundaries.
 * At each boundary the delay line advances and the older spectra times partitions 1 onward are
 * summed per channel. Each piece then writes its samples into a 2N-sample ring per input,
 * transforms it, adds the partition-0 product and transforms back.
 */
#include "convolution/UPCMulti.h"

#include "convolution/SpectrumMath.h"

#include <algorithm>
#include <cstring>

namespace vessas
{

namespace
{
// A channel that is its own source takes the next free input index, and any other copies the index
// of its lower source, so sources {0, 0, 2, 2} give {0, 0, 1, 1}.
std::vector<int> InputIndices (int channels, const std::vector<int>& sources)
{
    std::vector<int> index (static_cast<std::size_t> (channels));
    int inputs = 0;

    for (int ch = 0; ch < channels; ++ch)
    {
        const int source = sources.empty() ? ch : sources[static_cast<std::size_t> (ch)];
        index[static_cast<std::size_t> (ch)] =
            source == ch ? inputs++ : index[static_cast<std::size_t> (source)];
    }

    return index;
}

int CountInputs (const std::vector<int>& index)
{
    return index.empty() ? 0 : *std::max_element (index.begin(), index.end()) + 1;
}
} // namespace

UPCMulti::UPCMulti (int blockSize, juce::dsp::AudioBlock<const float> ir,
                    const std::vector<int>& inputSources)
    : n (blockSize)
    , fftSize (2 * blockSize)
    , bins (blockSize + 1)
    , numChannels (static_cast<int> (ir.getNumChannels()))
    , numPartitions ((static_cast<int> (ir.getNumSamples()) + blockSize - 1) / blockSize)
    , inputIndex (InputIndices (numChannels, inputSources))
    , fft (2 * blockSize)
    , fdl (numPartitions, CountInputs (inputIndex), bins)
    , accumulator (numChannels, bins)
    , outputSpectrum (numChannels, bins)
    , window (CountInputs (inputIndex), blockSize)
    , result (numChannels, blockSize)
    , slotPointers (static_cast<std::size_t> (numPartitions))
    , partitionPointers (static_cast<std::size_t> (numPartitions))
{
    for (int ch = 0; ch < numChannels; ++ch)
        ownsInput.push_back (inputSources.empty() || inputSources[static_cast<std::size_t> (ch)] == ch);

    const int length = static_cast<int> (ir.getNumSamples());
    // FFTW's inverse is unscaled; folding 1 / fftSize into the IR spectra gives the head unity gain
    // without a pass over every output.
    const float scale = 1.0f / static_cast<float> (fftSize);

    partitions.reserve (static_cast<std::size_t> (numPartitions));

    for (int p = 0; p < numPartitions; ++p)
    {
        auto& spectrum = partitions.emplace_back (numChannels, bins);
        const int start = p * n;
        const int taken = std::min (length - start, n);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* data = spectrum.GetChannel (ch);
            const float* source = ir.getChannelPointer (static_cast<size_t> (ch)) + start;

            for (int i = 0; i < taken; ++i)
                data[i] = source[i] * scale;

            fft.Forward (data);
        }
    }
}

void UPCMulti::Process (juce::dsp::AudioBlock<float> block) noexcept
{
    const int total = static_cast<int> (block.getNumSamples());
    int done = 0;

    while (done < total)
    {
        // fill == 0 starts a new N-block, so this runs once per block however the calls are cut.
        if (fill == 0)
        {
            fdl.Advance();

            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* acc = accumulator.GetChannel (ch);

                const int input = inputIndex[static_cast<std::size_t> (ch)];

                // After Advance, slot q holds the spectrum from q blocks back, which pairs with
                // partition q; slot 0 is rewritten by each piece.
                for (int q = 1; q < numPartitions; ++q)
                {
                    slotPointers[static_cast<std::size_t> (q - 1)] = fdl.Slot (q).GetChannel (input);
                    partitionPointers[static_cast<std::size_t> (q - 1)] =
                        partitions[static_cast<std::size_t> (q)].GetChannel (ch);
                }

                if (numPartitions > 1)
                    SpectrumMath::SumOfProducts (acc, slotPointers.data(), partitionPointers.data(),
                                                 numPartitions - 1, bins, false);
                else
                    std::memset (acc, 0, sizeof (float) * 2 * static_cast<std::size_t> (bins));
            }

            // windowStart alternates between 0 and n and marks where the older half of the ring
            // begins.
            windowStart = (windowStart + n) % fftSize;
        }

        const int len = std::min (n - fill, total - done);
        // For N = 4 and windowStart 4, the block lands at ring 0 to 3 after the older block at 4
        // to 7, and writeAt + len never passes fftSize.
        const int writeAt = (windowStart + n + fill) % fftSize;
        const auto firstRun = static_cast<std::size_t> (fftSize - windowStart);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* samples = block.getChannelPointer (static_cast<size_t> (ch)) + done;
            const int input = inputIndex[static_cast<std::size_t> (ch)];
            float* head = fdl.Slot (0).GetChannel (input);

            // A sharing channel comes after its lower source, so head already holds this piece's
            // spectrum.
            if (ownsInput[static_cast<std::size_t> (ch)])
            {
                float* ring = window.GetChannel (input);
                std::memcpy (ring + writeAt, samples, sizeof (float) * static_cast<std::size_t> (len));
                // Unrolls the ring oldest first. Slots past the written samples still hold older
                // input, which affects only the outputs of later pieces.
                std::memcpy (head, ring + windowStart, sizeof (float) * firstRun);
                std::memcpy (head + firstRun, ring, sizeof (float) * static_cast<std::size_t> (windowStart));
                fft.Forward (head);
            }

            float* spectrum = outputSpectrum.GetChannel (ch);
            SpectrumMath::MultiplyAdd (spectrum, head, partitions[0].GetChannel (ch),
                                       accumulator.GetChannel (ch), bins);

            float* out = result.GetChannel (ch);
            fft.Inverse (spectrum, out);
            // Overlap-save keeps the last N samples of the inverse; this piece's samples start at
            // n + fill.
            std::memcpy (samples, out + n + fill, sizeof (float) * static_cast<std::size_t> (len));
        }

        // With n = 256 and calls of 100, fill goes 0, 100, 200; then a 56-sample piece wraps it to
        // 0, and the other 44 samples start a new block.
        fill = (fill + len) % n;
        done += len;
    }
}

void UPCMulti::Reset() noexcept
{
    fdl.Clear();
    accumulator.Clear();
    outputSpectrum.Clear();
    window.Clear();
    result.Clear();
    // windowStart keeps its value; with the ring cleared, either start holds only silence.
    fill = 0;
}

std::size_t UPCMulti::GetBytes() const noexcept
{
    std::size_t bytes = fdl.GetBytes() + accumulator.GetBytes() + outputSpectrum.GetBytes()
                        + window.GetBytes() + result.GetBytes();

    for (const auto& partition : partitions)
        bytes += partition.GetBytes();

    return bytes;
}

} // namespace vessas
