// How long a capture's analysis takes: the deconvolution of a stereo recording of a 10 s and a 20 s
// sweep at 48 kHz, with a 5 s tail, and the whole analysis (trimming and quality figures too).
// The target is under a second for the 20 s sweep. The first run of a size also plans its
// transforms once per process; it is printed on its own.

#include "capture/CaptureAnalysis.h"
#include "capture/SweepDeconvolver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds (Clock::time_point from)
{
    return std::chrono::duration<double> (Clock::now() - from).count();
}

std::vector<std::vector<float>> StereoRecording (const vessas::ExponentialSweep& sweep, double tailSeconds)
{
    std::mt19937 random (1);
    std::normal_distribution<float> noise (0.0f, 1.0e-4f);
    const auto samples = sweep.MakeSamples();
    const auto length = samples.size() + static_cast<size_t> (tailSeconds * sweep.GetSettings().sampleRate);
    std::vector<std::vector<float>> recording (2, std::vector<float> (length));

    for (size_t channel = 0; channel < 2; ++channel)
        for (size_t i = 0; i < length; ++i)
        {
            const auto direct = i >= 300 + channel * 20 && i - 300 - channel * 20 < samples.size()
                                    ? 0.5f * samples[i - 300 - channel * 20]
                                    : 0.0f;
            recording[channel][i] = direct + noise (random);
        }

    return recording;
}
} // namespace

int main()
{
    const double rate = 48000.0;
    const int repeats = 3;
    std::printf ("Capture analysis, stereo at 48 kHz, 5 s tail; best of %d after a first run\n", repeats);
    std::printf ("%8s %14s %16s %16s %10s\n", "sweep", "first run (s)", "deconvolve (s)",
                 "whole analysis (s)", "target");

    for (const double seconds : { 10.0, 20.0 })
    {
        const vessas::ExponentialSweep sweep ({ 20.0, 20000.0, seconds, rate, -6.0 });
        const auto recording = StereoRecording (sweep, 5.0);

        auto start = Clock::now();
        const vessas::SweepDeconvolver first (sweep);
        for (const auto& channel : recording)
            static_cast<void> (first.Deconvolve (channel));
        const auto firstRun = Seconds (start);

        double deconvolve = 1.0e9;
        double whole = 1.0e9;

        for (int repeat = 0; repeat < repeats; ++repeat)
        {
            start = Clock::now();
            const vessas::SweepDeconvolver deconvolver (sweep);
            for (const auto& channel : recording)
                static_cast<void> (deconvolver.Deconvolve (channel));
            deconvolve = std::min (deconvolve, Seconds (start));

            start = Clock::now();
            static_cast<void> (vessas::CaptureAnalysis::Analyse (sweep, recording, rate));
            whole = std::min (whole, Seconds (start));
        }

        std::printf ("%6.0f s %14.3f %16.3f %16.3f %10s\n", seconds, firstRun, deconvolve, whole,
                     seconds == 20.0 ? (whole < 1.0 ? "met" : "MISSED") : "-");
    }

    return 0;
}
