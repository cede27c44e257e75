#pragma once

#include <cstddef>
#include <vector>

namespace vessas
{

/** Cuts a captured multichannel impulse response to what it holds and scales it, by one start, one
    end and one gain for all its channels, so that the time and level differences between the
    microphones survive.

    - The start lies 2 ms before the earliest direct sound of any channel: the largest sample in
      the half millisecond from the first one within 20 dB of that channel's peak. The direct
      sound's arrival is the latency of the sound card and the host plus the sound's flight from the
      loudspeaker. The measured band makes the impulse ripple on both sides of its peak, most of
      it at the band's edges; the 2 ms kept before it hold the part of that ripple that counts.
    - The end is the latest point at which a channel's decay meets its noise (NoiseFloorFinder),
      with a short fade so the cut does not click.
    - The gain brings the loudest channel's peak to peakDbfs.

    Plain values; allocates, for worker threads. */
class ImpulseTrimmer
{
public:
    static constexpr double leadSeconds = 0.002;
    static constexpr double onsetDb = -20.0;
    static constexpr double onsetWindowSeconds = 0.0005;
    static constexpr double fadeSeconds = 0.01;
    static constexpr double peakDbfs = -1.0;

    struct Trim
    {
        size_t start = 0; // the first sample kept: the lead before the earliest direct sound
        size_t onset = 0; // the earliest direct sound's arrival
        size_t end = 0;   // one past the last sample kept
        float gain = 1.0f;
    };

    /** The common cut for these channels, all of one length. A channel without a sample above zero
        has no say in the start or the end; if none has, nothing is cut. */
    static Trim Find (const std::vector<std::vector<float>>& channels, double sampleRate);

    /** The channels cut to [start, end), faded out at the end and scaled. */
    static std::vector<std::vector<float>> Apply (const std::vector<std::vector<float>>& channels,
                                                  const Trim& trim, double sampleRate);
};

} // namespace vessas
