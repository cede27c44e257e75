#include "capture/ImpulseTrimmer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using vessas::ImpulseTrimmer;

namespace
{
/** An impulse of `level` at `onset`, then a tail decaying 60 dB in `decaySeconds` into noise at -80 dB. */
std::vector<float> Response (size_t length, size_t onset, float level, double decaySeconds, double rate,
                             unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> normal (0.0, 1.0);
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
    {
        const auto t = (static_cast<double> (i) - static_cast<double> (onset)) / rate;
        const auto tail = t > 0.0 ? 0.1 * level * std::pow (10.0, -3.0 * t / decaySeconds) : 0.0;
        x[i] = static_cast<float> (normal (random) * (tail + 1.0e-4));
    }
    x[onset] = level;
    return x;
}
} // namespace

TEST (ImpulseTrimmer, CutsAllChannelsAlikeBeforeTheEarliestSoundAndAtTheLatestNoise)
{
    const double rate = 48000.0;
    const size_t length = 96000;
    // The right channel hears the sound 30 samples later, 6 dB quieter, and rings for longer.
    const std::vector<std::vector<float>> channels { Response (length, 2000, 0.5f, 0.3, rate, 1),
                                                     Response (length, 2030, 0.25f, 0.6, rate, 2) };
    const auto trim = ImpulseTrimmer::Find (channels, rate);

    EXPECT_EQ (trim.onset, 2000u);
    EXPECT_EQ (trim.start, 2000u - 96u);
    // The longer ring starts 48 dB above the noise and falls 100 dB/s: it meets it 0.48 s on.
    EXPECT_GT (trim.end, 2030u + static_cast<size_t> (0.4 * rate));
    EXPECT_LT (trim.end, 2030u + static_cast<size_t> (0.7 * rate));
    EXPECT_NEAR (trim.gain, std::pow (10.0, -1.0 / 20.0) / 0.5, 1.0e-6);

    const auto cut = ImpulseTrimmer::Apply (channels, trim, rate);
    ASSERT_EQ (cut.size(), 2u);
    ASSERT_EQ (cut[0].size(), trim.end - trim.start);
    EXPECT_FLOAT_EQ (cut[0][96], 0.5f * trim.gain);
    EXPECT_FLOAT_EQ (cut[1][126], 0.25f * trim.gain);
    EXPECT_EQ (cut[0].back(), 0.0f); // faded out, no click
}

TEST (ImpulseTrimmer, LeavesSilentChannelsOutOfTheDecision)
{
    const double rate = 48000.0;
    const std::vector<std::vector<float>> channels { std::vector<float> (48000, 0.0f),
                                                     Response (48000, 500, 0.5f, 0.2, rate, 3) };
    const auto trim = ImpulseTrimmer::Find (channels, rate);
    EXPECT_EQ (trim.onset, 500u);
    EXPECT_NEAR (trim.gain, std::pow (10.0, -1.0 / 20.0) / 0.5, 1.0e-6);

    const auto none = ImpulseTrimmer::Find ({ std::vector<float> (100, 0.0f) }, rate);
    EXPECT_EQ (none.start, 0u);
    EXPECT_EQ (none.end, 100u);
    EXPECT_EQ (none.gain, 1.0f);
}
