/*
 * Turns one IR segment into half-spectrum partitions of B = k * N samples and builds one
 * TimeDistributedChannel per stream channel, in groups of four, two and one whose windows tile the
 * k phases of a period. Channels reference the partitions vector and may point at an earlier
 * channel's input spectra, so both vectors are filled once here.
 */
#include "convolution/TimeDistributedUPCMulti.h"

#include "convolution/HalfSpectrum.h"
#include "convolution/PowerOfTwo.h"

#include <algorithm>

namespace vessas
{

std::pair<int, int> TimeDistributedUPCMulti::ChannelPlacement (int k, int groupSize, int j) noexcept
{
    // Example k = 16: a group of four gets v = 1, so windows of 4 phases at 0, 4, 8 and 12; a
    // group of two gets v = 2, at 0 and 8; a lone channel spans all 16. At k = 4 a group of four
    // clamps to v = 0, and the % k gives starts 0, 2, 0, 2.
    const int stages = std::max (0, FloorLog2 (k / 2) - FloorLog2 (groupSize));
    const int windowLength = 1 << (stages + 1);
    return { stages, (j * windowLength) % k };
}

TimeDistributedUPCMulti::TimeDistributedUPCMulti (int n, int numChannels, int k,
                                                  juce::dsp::AudioBlock<const float> segment,
                                                  const std::vector<int>& inputSources)
{
    const int blockSize = k * n;
    const float* twiddles = HalfSpectrum::Prepare (blockSize);
    const int length = static_cast<int> (segment.getNumSamples());
    const int irChannels = static_cast<int> (segment.getNumChannels());
    // Ceiling division; the last partition transforms only the samples left.
    const int count = (length + blockSize - 1) / blockSize;

    partitions.reserve (static_cast<std::size_t> (count));

    for (int p = 0; p < count; ++p)
    {
        auto& spectrum = partitions.emplace_back (irChannels, blockSize);
        const int start = p * blockSize;
        const int taken = std::min (length - start, blockSize);

        for (int ch = 0; ch < irChannels; ++ch)
            HalfSpectrum::Forward (segment.getChannelPointer (static_cast<size_t> (ch)) + start, taken,
                                   spectrum.GetChannel (ch), blockSize, twiddles);
    }

    // Exactly numChannels are emplaced, so this reserve keeps earlier elements in place for the
    // channels that reference them.
    channels.reserve (static_cast<std::size_t> (numChannels));
    int channel = 0;

    // Powers of two, largest first: 4 -> 4, 3 -> 2 + 1.
    for (int groupSize = 4; groupSize >= 1; groupSize /= 2)
    {
        while (numChannels - channel >= groupSize)
        {
            for (int j = 0; j < groupSize; ++j, ++channel)
            {
                const auto [stages, windowStart] = ChannelPlacement (k, groupSize, j);
                // When there are fewer IR channels than stream channels they repeat: two IR
                // channels serve channels 0, 1, 0, 1.
                const int irChannel = channel % irChannels;
                const int source =
                    inputSources.empty() ? channel : inputSources[static_cast<std::size_t> (channel)];
                // At k = 16, channel 1 (window 4 to 7) can share channel 0's spectra (window 0 to
                // 3). Channel 4 starts a new group at phase 0, so it transforms its own.
                const auto* from = source < channel ? &channels[static_cast<std::size_t> (source)] : nullptr;

                // The source splits each spectrum during its window, so it must be done by the time
                // this channel's window starts; otherwise this channel transforms its own input.
                if (from != nullptr && !from->TakesInputSpectra()
                    && from->GetWindowStart() + from->GetWindowLength() <= windowStart)
                    channels.emplace_back (n, k, stages, windowStart, partitions, irChannel, *from);
                else
                    channels.emplace_back (n, k, stages, windowStart, partitions, irChannel);

                layout.emplace_back (stages, windowStart);
            }
        }
    }
}

void TimeDistributedUPCMulti::Process (juce::dsp::AudioBlock<float> block) noexcept
{
    for (size_t ch = 0; ch < channels.size(); ++ch)
        channels[ch].Process (block.getChannelPointer (ch));
}

int TimeDistributedUPCMulti::GetNumSharedInputs() const noexcept
{
    return static_cast<int> (std::count_if (channels.begin(), channels.end(),
                                            [] (const auto& c) { return c.TakesInputSpectra(); }));
}

void TimeDistributedUPCMulti::Reset() noexcept
{
    for (auto& channel : channels)
        channel.Reset();
}

std::size_t TimeDistributedUPCMulti::GetBytes() const noexcept
{
    std::size_t bytes = 0;

    // Partitions are counted once here because the channels only reference them.
    for (const auto& partition : partitions)
        bytes += partition.GetBytes();

    for (const auto& channel : channels)
        bytes += channel.GetBytes();

    return bytes;
}

} // namespace vessas
