#include "capture/NoiseFloorFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using vessas::NoiseFloorFinder;

namespace
{
/** Noise decaying at `decayDbPerSecond` from 0 dB RMS, over steady noise at `noiseDb`, for `seconds`. */
std::vector<float> Decay (double decayDbPerSecond, double noiseDb, double seconds, double rate, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> normal (0.0, 1.0);
    std::vector<float> x (static_cast<size_t> (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto t = static_cast<double> (i) / rate;
        x[i] = static_cast<float> (normal (random) * std::pow (10.0, -decayDbPerSecond * t / 20.0)
                                   + normal (random) * std::pow (10.0, noiseDb / 20.0));
    }
    return x;
}
} // namespace

TEST (NoiseFloorFinder, FindsWhereADecayMeetsItsNoise)
{
    struct Case
    {
        double decayDbPerSecond, noiseDb, seconds;
    };
    // A short room and a long hall, with more and less noise.
    const Case cases[] = {
        { 120.0, -60.0, 1.5 }, { 30.0, -70.0, 6.0 }, { 60.0, -40.0, 3.0 }, { 200.0, -90.0, 1.0 }
    };
    const double rate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.decayDbPerSecond << " dB/s into " << c.noiseDb << " dB");
        const auto decay =
            NoiseFloorFinder::Find (Decay (c.decayDbPerSecond, c.noiseDb, c.seconds, rate, 3), rate);
        const auto expected = -c.noiseDb / c.decayDbPerSecond;

        EXPECT_TRUE (decay.reachedNoise);
        EXPECT_NEAR (static_cast<double> (decay.crossingIndex) / rate, expected, 0.05 * expected);
        EXPECT_NEAR (10.0 * std::log10 (decay.noiseEnergy), c.noiseDb, 1.0);
        EXPECT_NEAR (decay.decayDbPerSecond, -c.decayDbPerSecond, 0.1 * c.decayDbPerSecond);
    }
}

TEST (NoiseFloorFinder, SaysWhenAResponseEndsBeforeItsNoiseOrSinksIntoItAtOnce)
{
    const double rate = 48000.0;
    // Cut at 1 s of a 60 dB/s decay over noise at -90 dB: 30 dB short of it.
    const auto cut = NoiseFloorFinder::Find (Decay (60.0, -90.0, 1.0, rate, 5), rate);
    EXPECT_FALSE (cut.reachedNoise);

    // A response buried in its noise at once, and one that decays only a little before it ends.
    auto buried = Decay (0.0, -200.0, 1.0, rate, 6);
    buried[100] = 30.0f;
    const auto atOnce = NoiseFloorFinder::Find (buried, rate);
    EXPECT_TRUE (atOnce.reachedNoise);
    EXPECT_LT (atOnce.crossingIndex, 100u + static_cast<size_t> (0.02 * rate));

    const auto slow = NoiseFloorFinder::Find (Decay (8.0, -200.0, 1.0, rate, 7), rate);
    EXPECT_FALSE (slow.reachedNoise);
    EXPECT_EQ (slow.crossingIndex, static_cast<size_t> (rate));
}
