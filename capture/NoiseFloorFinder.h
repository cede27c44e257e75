#pragma once

#include <cstddef>
#include <vector>

namespace vessas
{

/** Finds where an impulse response's decay sinks into the noise of its measurement, by Lundeby's
    iteration: the squared response is averaged over short intervals; the noise is the level of the
    response's last part; a line fitted to the decay above it meets it at a first crossing; then,
    with intervals scaled to the decay rate, the noise is taken again from just after the crossing
    and the line is fitted again to the late decay 5 to 25 dB above that noise, until the crossing
    settles.

    Plain values in and out; allocates, for worker threads. */
class NoiseFloorFinder
{
public:
    struct Decay
    {
        size_t peakIndex = 0; // the response's largest magnitude
        float peak = 0.0f;
        size_t crossingIndex = 0;      // where the decay meets the noise: the end of what the response holds
        double noiseEnergy = 0.0;      // mean square of the noise after the crossing
        double decayDbPerSecond = 0.0; // the late decay's slope, negative for a decaying response
        bool reachedNoise = false;     // false when the response was still decaying when it ended
    };

    static Decay Find (const std::vector<float>& response, double sampleRate);
};

} // namespace vessas
