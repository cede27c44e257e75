/*
 * Finds and applies one cut and one gain for all channels of a deconvolved response. Find asks
 * NoiseFloorFinder for each channel's peak and noise crossing. It takes the earliest direct-sound
 * arrival and the latest crossing over all channels, and scales to the loudest peak. Apply copies
 * each channel's [start, end), scales it and fades out its tail. Apply must be given the same
 * channels Find measured, because the trim's indices count their samples.
 */
#include "capture/ImpulseTrimmer.h"

#include "capture/NoiseFloorFinder.h"
#include "foundation/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace vessas
{

ImpulseTrimmer::Trim ImpulseTrimmer::Find (const std::vector<std::vector<float>>& channels, double sampleRate)
{
    Trim trim;
    // The length comes from the first channel. With no channels the trim stays at zero with a gain
    // of 1.
    const auto length = channels.empty() ? size_t { 0 } : channels.front().size();
    trim.end = length;

    // The onset starts past every index so that any heard channel lowers it, and the end starts at
    // 0 so that any heard channel raises it.
    auto onset = length;
    size_t end = 0;
    float loudest = 0.0f;

    for (const auto& channel : channels)
    {
        const auto decay = NoiseFloorFinder::Find (channel, sampleRate);

        if (decay.peak <= 0.0f)
            continue;

        // The band-limited direct sound rings on both sides of its peak, its side lobes within 20 dB
        // of it at high rates: its arrival is the largest sample just after the first loud one.
        const auto threshold = decay.peak * static_cast<float> (std::pow (10.0, onsetDb / 20.0));
        // -20 dB is a factor of 0.1, so a peak of 0.8 gives a threshold of 0.08. The peak itself
        // passes, so a sample is always found.
        const auto first =
            std::find_if (channel.begin(), channel.end(),
                          [threshold] (float sample) { return std::abs (sample) >= threshold; });
        // Half a millisecond plus one sample, which is 25 samples at 48000 Hz, cut short at the
        // channel's end.
        const auto window =
            std::min (static_cast<std::ptrdiff_t> (std::lround (onsetWindowSeconds * sampleRate)) + 1,
                      channel.end() - first);
        const auto arrival = std::max_element (first, first + window,
                                               [] (float a, float b) { return std::abs (a) < std::abs (b); });
        onset = std::min (onset, static_cast<size_t> (arrival - channel.begin()));
        end = std::max (end, decay.crossingIndex);
        loudest = std::max (loudest, decay.peak);
    }

    // With nothing heard, the trim keeps the whole length at a gain of 1.
    if (loudest <= 0.0f)
        return trim;

    // 2 ms is 96 samples at 48000 Hz. An onset nearer the start than that makes the start 0.
    const auto lead = static_cast<size_t> (std::lround (leadSeconds * sampleRate));
    trim.onset = onset;
    trim.start = onset > lead ? onset - lead : 0;
    // At least one sample is kept, even when the latest crossing lies before the start.
    trim.end = std::clamp (end, trim.start + 1, length);
    // -1 dBFS is about 0.891, so a loudest peak of 0.5 gives a gain of about 1.78.
    trim.gain = static_cast<float> (std::pow (10.0, peakDbfs / 20.0) / loudest);
    return trim;
}

std::vector<std::vector<float>> ImpulseTrimmer::Apply (const std::vector<std::vector<float>>& channels,
                                                       const Trim& trim, double sampleRate)
{
    std::vector<std::vector<float>> trimmed;
    trimmed.reserve (channels.size());

    for (const auto& channel : channels)
    {
        // Clamped per channel, so the cut stays within each channel's own length.
        const auto start = std::min (trim.start, channel.size());
        const auto end = std::clamp (trim.end, start, channel.size());
        auto& kept = trimmed.emplace_back (channel.begin() + static_cast<std::ptrdiff_t> (start),
                                           channel.begin() + static_cast<std::ptrdiff_t> (end));

        for (auto& sample : kept)
            sample *= trim.gain;

        // A quarter of what is kept at most, so a short response keeps its body.
        const auto fade = std::min (static_cast<size_t> (fadeSeconds * sampleRate), kept.size() / 4);

        for (size_t i = 0; i < fade; ++i)
            kept[kept.size() - 1 - i] *= static_cast<float> (
                0.5 - 0.5 * std::cos (pi * static_cast<double> (i) / static_cast<double> (fade)));
    }

    return trimmed;
}

} // namespace vessas
