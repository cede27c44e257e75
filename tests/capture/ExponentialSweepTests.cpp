/*
 * Tests ExponentialSweep's settings check, the samples it makes, and where harmonic distortion
 * lands after deconvolution. In the first test each bad setting must both make Check return a
 * message and make the constructor throw std::invalid_argument. The second test checks the sample
 * count, the peak level and the quiet ends. The third distorts a sweep with a memoryless
 * polynomial, deconvolves it with SweepDeconvolver, and looks for each harmonic's impulse at the
 * advance that HarmonicAdvanceSeconds reports.
 */
#include "capture/ExponentialSweep.h"
#include "capture/SweepDeconvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using vessas::ExponentialSweep;

TEST (ExponentialSweep, RefusesSettingsThatMakeNoUsableSweep)
{
    // Default settings must pass, with an empty message from Check meaning accepted.
    const ExponentialSweep::Settings fine;
    EXPECT_EQ (ExponentialSweep::Check (fine), "");

    struct Case
    {
        const char* what;
        ExponentialSweep::Settings settings;
    };
    // Fields run start Hz, end Hz, seconds, rate and level in dB, and each case breaks one rule:
    // for example 30000 Hz is above the 24000 Hz half-rate, and 1500 over 1000 is less than the
    // factor of 2 an octave needs.
    const Case cases[] = {
        { "end above half the rate", { 20.0, 30000.0, 10.0, 48000.0, -6.0 } },
        { "less than an octave", { 1000.0, 1500.0, 10.0, 48000.0, -6.0 } },
        { "start below 1 Hz", { 0.0, 20000.0, 10.0, 48000.0, -6.0 } },
        { "too short", { 20.0, 20000.0, 0.1, 48000.0, -6.0 } },
        { "too long", { 20.0, 20000.0, 1000.0, 48000.0, -6.0 } },
        { "above full scale", { 20.0, 20000.0, 10.0, 48000.0, 3.0 } },
        { "rate too low", { 20.0, 2000.0, 10.0, 4000.0, -6.0 } },
        { "not a number", { 20.0, NAN, 10.0, 48000.0, -6.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_NE (ExponentialSweep::Check (c.settings), "");
        EXPECT_THROW (ExponentialSweep { c.settings }, std::invalid_argument);
    }
}

TEST (ExponentialSweep, PeaksAtItsLevelAndFadesInAndOut)
{
    const ExponentialSweep sweep ({ 20.0, 20000.0, 2.0, 44100.0, -12.0 });
    const auto samples = sweep.MakeSamples();

    // 2 s at 44100 Hz is 88200 samples, so the length is seconds times rate with no padding.
    ASSERT_EQ (samples.size(), 88200u);
    float peak = 0.0f;
    for (const auto sample : samples)
        peak = std::max (peak, std::abs (sample));

    // The level setting is the peak in dBFS, to within 0.01 dB.
    EXPECT_NEAR (20.0 * std::log10 (peak), -12.0, 0.01);
    EXPECT_EQ (samples.front(), 0.0f);
    EXPECT_LT (std::abs (samples.back()), 1.0e-6f);
    // Its first and last few milliseconds are well below the peak: no click at either end.
    for (size_t i = 0; i < 64; ++i)
    {
        EXPECT_LT (std::abs (samples[i]), 0.05f * peak);
        EXPECT_LT (std::abs (samples[samples.size() - 1 - i]), 0.05f * peak);
    }
}

TEST (ExponentialSweep, HarmonicsLandWhereItsFormulaSays)
{
    // A loudspeaker that adds a second harmonic (x^2) and a third (x^3) at -20 dB: each lands as
    // an impulse T ln N / ln (f2 / f1) before the linear one.
    const ExponentialSweep sweep ({ 50.0, 10000.0, 1.0, 48000.0, -6.0 });
    const auto amplitude = static_cast<float> (sweep.GetAmplitude());
    const auto samples = sweep.MakeSamples();
    const auto rate = sweep.GetSettings().sampleRate;
    // Delaying by 1.2 times the third harmonic's advance keeps its impulse, the earliest one, at a
    // positive index of the response.
    const auto delay = static_cast<size_t> (1.2 * sweep.HarmonicAdvanceSeconds (3) * rate);

    std::vector<float> recording (delay + samples.size() + 24000, 0.0f);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto x = samples[i] / amplitude;
        // Dividing by the amplitude scales the sweep to unit peak, so the 0.1 factors make each
        // harmonic term -20 dB relative to the linear one.
        recording[delay + i] = amplitude * (x + 0.1f * x * x + 0.1f * x * x * x);
    }

    const auto response = vessas::SweepDeconvolver (sweep).Deconvolve (recording);

    for (const int harmonic : { 2, 3 })
    {
        SCOPED_TRACE (harmonic);
        // The harmonic impulse is expected at the delay minus its advance, and the search window
        // is ±0.01 s, which is ±480 samples at 48 kHz.
        const auto expected = static_cast<double> (delay) - sweep.HarmonicAdvanceSeconds (harmonic) * rate;
        const auto from = static_cast<size_t> (expected - 0.01 * rate);
        const auto to = static_cast<size_t> (expected + 0.01 * rate);
        const auto peak = std::max_element (response.begin() + static_cast<long> (from),
                                            response.begin() + static_cast<long> (to),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        // The tolerance of 0.0005 s is 24 samples at 48 kHz.
        EXPECT_NEAR (static_cast<double> (peak - response.begin()), expected, 0.0005 * rate);
        // Far above what surrounds it, so it is this harmonic and not ripple.
        EXPECT_GT (std::abs (*peak), 0.01f * std::abs (response[delay]));
    }
}
