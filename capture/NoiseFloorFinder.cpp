#include "capture/NoiseFloorFinder.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace vessas
{

namespace
{
constexpr double initialIntervalSeconds = 0.01;
constexpr double tinyEnergy = 1.0e-30;
constexpr int maximumIterations = 8;
constexpr int intervalsPer10Db = 5;
constexpr double noiseMarginDb = 5.0;        // the late fit stops this far above the noise
constexpr double lateRangeDb = 20.0;         // and covers this much decay
constexpr double noiseAfterCrossingDb = 5.0; // the noise is measured from this far below the crossing
constexpr double stillDecayingShare = 0.5;
constexpr size_t noisePieces = 8;
constexpr double flatDb = 3.0;

double Db (double energy)
{
    return 10.0 * std::log10 (std::max (energy, tinyEnergy));
}

double MeanSquare (const std::vector<float>& x, size_t from, size_t to)
{
    to = std::min (to, x.size());
    if (to <= from)
        return 0.0;

    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];

    return sum / static_cast<double> (to - from);
}

/** The response's level in dB, averaged over intervals of `interval` samples from `from`. */
std::vector<double> Envelope (const std::vector<float>& x, size_t from, size_t interval)
{
    std::vector<double> levels;
    for (auto start = from; start < x.size(); start += interval)
        levels.push_back (Db (MeanSquare (x, start, start + interval)));

    return levels;
}

struct Line
{
    double intercept; // dB at interval 0
    double slope;     // dB per interval
};

std::optional<Line> Fit (const std::vector<double>& levels, size_t from, size_t to)
{
    if (to <= from + 1)
        return std::nullopt;

    const auto n = static_cast<double> (to - from);
    double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0;

    for (auto i = from; i < to; ++i)
    {
        const auto x = static_cast<double> (i);
        sumX += x;
        sumY += levels[i];
        sumXX += x * x;
        sumXY += x * levels[i];
    }

    const auto denominator = n * sumXX - sumX * sumX;
    if (denominator <= 0.0)
        return std::nullopt;

    const auto slope = (n * sumXY - sumX * sumY) / denominator;
    return Line { (sumY - slope * sumX) / n, slope };
}

/** The first interval at or after `from` whose level is at or below `level`, or levels.size(). */
size_t FirstAtOrBelow (const std::vector<double>& levels, size_t from, double level)
{
    for (auto i = from; i < levels.size(); ++i)
        if (levels[i] <= level)
            return i;

    return levels.size();
}
} // namespace

NoiseFloorFinder::Decay NoiseFloorFinder::Find (const std::vector<float>& response, double sampleRate)
{
    Decay decay;
    const auto length = response.size();

    if (length == 0)
        return decay;

    for (size_t i = 0; i < length; ++i)
        if (std::abs (response[i]) > decay.peak)
        {
            decay.peak = std::abs (response[i]);
            decay.peakIndex = i;
        }

    decay.crossingIndex = length;
    decay.noiseEnergy = MeanSquare (response, length - std::max<size_t> (1, length / 10), length);

    const auto tail = length - decay.peakIndex;
    auto interval = std::clamp<size_t> (static_cast<size_t> (initialIntervalSeconds * sampleRate), 1,
                                        std::max<size_t> (1, tail / 10));

    // First estimate: the noise of the last tenth, the decay from the peak down to 10 dB above it.
    auto levels = Envelope (response, decay.peakIndex, interval);
    auto noiseDb = Db (decay.noiseEnergy);
    const auto firstEnd = FirstAtOrBelow (levels, 0, noiseDb + 10.0);
    const auto first = Fit (levels, 0, firstEnd);

    if (!first || first->slope >= 0.0)
    {
        // Less than 10 dB above the noise after its first interval: either the response sank into
        // its noise at once (a low level), or what was taken for noise is still part of a decay
        // that the response ends in the middle of.
        const auto half = levels.size() / 2;
        const auto mean = [&levels] (size_t from, size_t to)
        {
            return std::accumulate (levels.begin() + static_cast<std::ptrdiff_t> (from),
                                    levels.begin() + static_cast<std::ptrdiff_t> (to), 0.0)
                   / static_cast<double> (to - from);
        };

        if (levels.size() >= 4 && mean (1, half) - mean (half, levels.size()) < flatDb)
        {
            decay.crossingIndex = std::min (length, decay.peakIndex + interval);
            decay.reachedNoise = true;
        }

        return decay;
    }

    auto crossing = (noiseDb - first->intercept) / first->slope * static_cast<double> (interval);
    auto slopePerSample = first->slope / static_cast<double> (interval);

    for (int iteration = 0; iteration < maximumIterations; ++iteration)
    {
        // Intervals that see a few points in every 10 dB of this decay.
        const auto samplesPer10Db = -10.0 / slopePerSample;
        interval = std::clamp<size_t> (static_cast<size_t> (samplesPer10Db / intervalsPer10Db), 1,
                                       std::max<size_t> (1, tail / 10));
        levels = Envelope (response, decay.peakIndex, interval);

        // The noise from a little past the crossing to the end, but never less than the last tenth.
        const auto noiseFrom =
            std::min (crossing + noiseAfterCrossingDb / -slopePerSample, 0.9 * static_cast<double> (tail));
        const auto noiseStart = decay.peakIndex + static_cast<size_t> (std::max (0.0, noiseFrom));
        decay.noiseEnergy = MeanSquare (response, noiseStart, length);
        noiseDb = Db (decay.noiseEnergy);

        const auto lateStart = FirstAtOrBelow (levels, 0, noiseDb + noiseMarginDb + lateRangeDb);
        const auto lateEnd = FirstAtOrBelow (levels, lateStart, noiseDb + noiseMarginDb);
        const auto late = Fit (levels, lateStart, lateEnd);

        if (!late || late->slope >= 0.0)
            break;

        slopePerSample = late->slope / static_cast<double> (interval);
        // The line's dB at an interval stands for that interval's middle.
        const auto next = ((noiseDb - late->intercept) / late->slope + 0.5) * static_cast<double> (interval);
        const auto settled = std::abs (next - crossing) < static_cast<double> (interval);
        crossing = next;

        if (settled)
            break;
    }

    decay.decayDbPerSecond = slopePerSample * sampleRate;

    if (crossing < static_cast<double> (tail))
    {
        decay.crossingIndex = decay.peakIndex + static_cast<size_t> (std::max (0.0, crossing));

        decay.reachedNoise = true;
    }

    // Noise keeps its level. If what was taken for it still falls at much of the decay's rate, the
    // response was cut off while decaying: the last tenth, or more, was decay.
    const auto noiseStart = std::min (decay.crossingIndex, length - std::max<size_t> (1, tail / 10));
    const auto piece = std::max<size_t> (1, (length - noiseStart) / noisePieces);
    const std::vector<float> noise (response.begin() + static_cast<std::ptrdiff_t> (noiseStart),
                                    response.end());
    const auto noiseLevels = Envelope (noise, 0, piece);

    if (const auto fit = Fit (noiseLevels, 0, std::min<size_t> (noisePieces, noiseLevels.size()));
        fit && fit->slope < stillDecayingShare * slopePerSample * static_cast<double> (piece))
        decay.reachedNoise = false;

    return decay;
}

} // namespace vessas
