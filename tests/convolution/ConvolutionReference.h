#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace vessas::testing
{

/** The oracle: convolution in double precision, straight from the definition. Taps are given
    sparsely (position, value) so that IRs of many seconds stay cheap to check while every segment
    of the partitioned convolver still sees taps at its edges and inside. */
using Taps = std::vector<std::pair<int, float>>;

inline std::vector<double> DirectConvolution (const std::vector<float>& input, const Taps& taps,
                                              std::size_t outputLength)
{
    std::vector<double> out (outputLength, 0.0);

    for (const auto& [position, value] : taps)
        for (std::size_t t = static_cast<std::size_t> (position); t < outputLength; ++t)
            if (t - static_cast<std::size_t> (position) < input.size())
                out[t] += static_cast<double> (value) * input[t - static_cast<std::size_t> (position)];

    return out;
}

inline std::vector<float> RandomSignal (std::size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> signal (length);

    for (auto& s : signal)
        s = uniform (random);

    return signal;
}

/** Dense random taps: every sample of the IR. */
inline Taps RandomTaps (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    Taps taps;

    for (int i = 0; i < length; ++i)
        taps.emplace_back (i, uniform (random));

    return taps;
}

/** Sparse random taps for long IRs: on both sides of every given boundary, at the first and last
    sample, and at `extra` random positions. */
inline Taps SparseTaps (int length, unsigned seed, const std::vector<long long>& boundaries, int extra)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<int> positions { 0, length - 1 };

    for (const long long b : boundaries)
    {
        if (b > 0 && b < length)
        {
            positions.push_back (static_cast<int> (b) - 1);
            positions.push_back (static_cast<int> (b));
        }
    }

    std::uniform_int_distribution<int> anywhere (0, length - 1);

    for (int i = 0; i < extra; ++i)
        positions.push_back (anywhere (random));

    std::sort (positions.begin(), positions.end());
    positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
    Taps taps;

    for (const int p : positions)
        taps.emplace_back (p, uniform (random));

    return taps;
}

inline std::vector<float> TapsToIr (const Taps& taps, int length)
{
    std::vector<float> ir (static_cast<std::size_t> (length), 0.0f);

    for (const auto& [position, value] : taps)
        ir[static_cast<std::size_t> (position)] = value;

    return ir;
}

/** Error bound for single-precision FFT convolution. Each output sample is a sum whose RMS size is
    ||h||_2 * rms(x); every FFT stage adds a relative rounding error of about one epsilon, so the
    error of a sample grows like epsilon * log2(largest FFT size) * ||h||_2 * rms(x). A factor of 32
    covers the spread of the maximum over many samples and the extra adds of the partition sums,
    while a misplaced or missing tap gives an error of the size of the output itself, thousands of
    times larger. */
inline double ErrorBound (const Taps& taps, const std::vector<float>& input, int largestFftSize)
{
    double energy = 0.0;

    for (const auto& tap : taps)
        energy += static_cast<double> (tap.second) * tap.second;

    double inputEnergy = 0.0;

    for (const float s : input)
        inputEnergy += static_cast<double> (s) * s;

    const double rms =
        std::sqrt (inputEnergy / static_cast<double> (std::max<std::size_t> (1, input.size())));
    return 32.0 * std::numeric_limits<float>::epsilon() * std::log2 (static_cast<double> (largestFftSize))
           * std::sqrt (energy) * std::max (rms, 1.0e-3);
}

inline double MaxError (const std::vector<float>& actual, const std::vector<double>& expected)
{
    double worst = 0.0;

    for (std::size_t i = 0; i < std::min (actual.size(), expected.size()); ++i)
        worst = std::max (worst, std::abs (static_cast<double> (actual[i]) - expected[i]));

    return worst;
}

} // namespace vessas::testing
