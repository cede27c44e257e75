/*
 * Checks that SweepDeconvolver turns a recording of a scaled, delayed sweep into an impulse at
 * that delay whose gain equals the scaling. It also checks that the result is empty when the
 * recording is shorter than the sweep or the work is cancelled. The response is the recording's
 * length minus the sweep's length plus one, so index k stands for the sweep starting at sample k
 * of the recording.
 */
#include "capture/SweepDeconvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

using vessas::ExponentialSweep;
using vessas::SweepDeconvolver;

namespace
{
/** The magnitude of `x`'s spectrum at `hz`. */
double MagnitudeAt (const std::vector<float>& x, double hz, double rate)
{
    // A direct DFT evaluated at one frequency, costing O(N) per call.
    std::complex<double> sum;
    for (size_t i = 0; i < x.size(); ++i)
        sum += static_cast<double> (x[i])
               * std::polar (1.0, -2.0 * 3.14159265358979323846 * hz * static_cast<double> (i) / rate);
    return std::abs (sum);
}
} // namespace

TEST (SweepDeconvolver, RecoversADelayedSweepAsAnImpulseAtItsDelayAndLevel)
{
    // At several lengths and rates, since the filter's scale is worked out from them.
    const ExponentialSweep::Settings settings[] = {
        { 20.0, 20000.0, 1.0, 48000.0, -6.0 },
        { 100.0, 10000.0, 3.0, 44100.0, -20.0 },
        { 20.0, 40000.0, 0.5, 96000.0, 0.0 },
    };

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (testing::Message() << setting.seconds << " s at " << setting.sampleRate);
        const ExponentialSweep sweep (setting);
        const auto samples = sweep.MakeSamples();
        const size_t delay = 3210;
        // The sweep starts at sample 3210 and is followed by 5000 zeros.
        std::vector<float> recording (delay + samples.size() + 5000, 0.0f);
        for (size_t i = 0; i < samples.size(); ++i)
            recording[delay + i] = 0.5f * samples[i];

        const auto response = SweepDeconvolver (sweep).Deconvolve (recording);

        // For example, 1 s at 48 kHz gives a recording of 3210 + 48000 + 5000 = 56210 samples and
        // a response of 8211.
        ASSERT_EQ (response.size(), recording.size() - samples.size() + 1);
        const auto peak = std::max_element (response.begin(), response.end(),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - response.begin(), static_cast<long> (delay));

        // Gain 0.5 across the middle of the band: the filter undoes the sweep's level exactly.
        const std::vector<float> around (response.begin() + static_cast<long> (delay) - 2000,
                                         response.begin() + static_cast<long> (delay) + 2000);
        // Takes the band's geometric centre and the octaves either side of it; for 20 to 20000 Hz
        // that is about 632 Hz, then 316 Hz and 1265 Hz, each measured over a window of 4000
        // samples around the impulse.
        const auto middle = std::sqrt (setting.startHz * setting.endHz);
        for (const auto hz : { middle / 2.0, middle, middle * 2.0 })
            EXPECT_NEAR (20.0 * std::log10 (MagnitudeAt (around, hz, setting.sampleRate)),
                         20.0 * std::log10 (0.5), 0.2)
                << hz << " Hz";
    }
}

TEST (SweepDeconvolver, GivesNothingForARecordingShorterThanTheSweepOrWhenCancelled)
{
    const ExponentialSweep sweep ({ 20.0, 20000.0, 1.0, 48000.0, -6.0 });
    const SweepDeconvolver deconvolver (sweep);
    const auto samples = sweep.MakeSamples();

    EXPECT_TRUE (deconvolver.Deconvolve (std::vector<float> (samples.begin(), samples.end() - 1)).empty());
    // A recording exactly the sweep's length yields one sample, and one sample shorter yields
    // nothing.
    EXPECT_EQ (deconvolver.Deconvolve (samples).size(), 1u);

    const std::atomic<bool> cancelled { true };
    std::vector<float> longer (samples.size() * 3, 0.0f);
    // A recording long enough to deconvolve still gives an empty result when the flag is already
    // set.
    EXPECT_TRUE (deconvolver.Deconvolve (longer, &cancelled).empty());
}
