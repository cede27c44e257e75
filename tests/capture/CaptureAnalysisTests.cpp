#include "capture/CaptureAnalysis.h"
#include "capture/CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace CaptureTestSupport;
using vessas::CaptureAnalysis;
using vessas::ExponentialSweep;

TEST (CaptureAnalysis, RecoversAKnownRoomTo60DbAtEveryRate)
{
    // A hall holds seconds of decay, all of it over the noise: the sweep that lifts it 60 dB above
    // that noise is longer and louder than a small room needs.
    struct Case
    {
        const char* room;
        double rate;
        double seconds;
        double levelDbfs;
    };
    const Case cases[] = {
        { "small", 44100.0, 2.0, -6.0 }, { "small", 48000.0, 2.0, -6.0 }, { "small", 96000.0, 2.0, -6.0 },
        { "hall", 44100.0, 20.0, 0.0 },  { "hall", 48000.0, 20.0, 0.0 },  { "hall", 96000.0, 20.0, 0.0 },
    };
    // The demo hall heard from further away, so that the sweep's echo stays below full scale.
    auto hall = ReadDemoHall();
    ASSERT_EQ (hall.size(), 2u);
    for (auto& channel : hall)
        for (auto& sample : channel)
            sample *= 0.04f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.room << " at " << c.rate << " Hz");
        const ExponentialSweep sweep ({ 20.0, 20000.0, c.seconds, c.rate, c.levelDbfs });
        const auto room = std::string (c.room) == "small" ? SmallRoom (c.rate) : hall;
        const size_t latency = 777;
        const auto recording =
            Record (sweep.MakeSamples(), room, latency, room.front().size() + 10000, -80.0);

        const auto result = CaptureAnalysis::Analyse (sweep, recording, c.rate);
        ASSERT_TRUE (result.has_value());
        ASSERT_EQ (result->ir.size(), 2u);

        const auto match = Compare (result->ir, BandLimited (room, sweep));
        std::cout << "[ figures  ] synthetic " << c.room << " room at " << c.rate << " Hz: error "
                  << match.errorDb << " dB, PNR " << result->quality.peakToNoiseDb << " dB, delay "
                  << result->trim.start << " samples\n";
        EXPECT_LT (match.errorDb, -60.0);
        // The latency is what was trimmed, less the 2 ms kept before the direct sound, and
        // nothing of the known room was cut from its start.
        const auto firstSound = std::string (c.room) == "small" ? size_t { 0 } : size_t { 76 };
        EXPECT_EQ (result->trim.onset, latency + firstSound);
        EXPECT_EQ (static_cast<size_t> (match.delay) + result->trim.start, latency);
        // Neither too quiet nor too loud. (The hall's file ends on its own quantisation noise, above
        // the noise of this recording at 96 kHz, so whether its decay reached the noise may vary.)
        EXPECT_GT (result->quality.peakToNoiseDb, 60.0);
        EXPECT_LT (result->quality.inputPeakDbfs, vessas::CaptureQuality::clippingDbfs);
    }
}

TEST (CaptureAnalysis, KeepsTheTimeAndLevelDifferencesBetweenChannels)
{
    const double rate = 48000.0;
    const ExponentialSweep sweep ({ 20.0, 20000.0, 1.0, rate, -6.0 });
    const auto recording = Record (sweep.MakeSamples(), SmallRoom (rate), 300, 20000, -90.0);
    const auto result = CaptureAnalysis::Analyse (sweep, recording, rate);
    ASSERT_TRUE (result.has_value());

    const auto peakOf = [] (const std::vector<float>& channel)
    {
        return std::max_element (channel.begin(), channel.end(),
                                 [] (float a, float b) { return std::abs (a) < std::abs (b); })
               - channel.begin();
    };

    // The small room's right direct sound is 17 samples later and 3 dB down.
    EXPECT_EQ (peakOf (result->ir[1]) - peakOf (result->ir[0]), 17);
    const auto left = std::abs (result->ir[0][static_cast<size_t> (peakOf (result->ir[0]))]);
    const auto right = std::abs (result->ir[1][static_cast<size_t> (peakOf (result->ir[1]))]);
    EXPECT_NEAR (20.0 * std::log10 (right / left), -3.0, 0.1);
    EXPECT_NEAR (20.0 * std::log10 (left), vessas::ImpulseTrimmer::peakDbfs, 0.01);
    EXPECT_EQ (result->trim.onset, 300u);
    EXPECT_EQ (result->trim.start, 300u - 96u);
    EXPECT_NEAR (result->delaySeconds, 300.0 / rate, 1.0e-9);
}

TEST (CaptureAnalysis, CutsOffTheHarmonicsOfANonlinearLoudspeaker)
{
    // A 20 s sweep through tanh, run at 8 times the rate so that its harmonics above the band do
    // not fold back, then filtered and decimated, before the room.
    const double rate = 48000.0;
    const ExponentialSweep::Settings settings { 20.0, 20000.0, 20.0, rate, -6.0 };
    const ExponentialSweep sweep (settings);
    auto fast = settings;
    fast.sampleRate = 8.0 * rate;
    // tanh (a sin) has a third harmonic of about a^2 / 12 of its fundamental: 1 % at a = 0.346.
    fast.levelDbfs = 20.0 * std::log10 (0.346);
    auto driven = ExponentialSweep (fast).MakeSamples();
    for (auto& sample : driven)
        sample = std::tanh (sample);

    // A windowed-sinc low-pass at 21.5 kHz (Blackman, 1023 taps), every eighth output kept.
    const int taps = 1023;
    std::vector<float> lowPass (taps);
    const double cutoff = 21500.0 / fast.sampleRate;
    for (int i = 0; i < taps; ++i)
    {
        const double n = i - (taps - 1) / 2.0;
        const double sinc = n == 0.0 ? 2.0 * cutoff : std::sin (2.0 * M_PI * cutoff * n) / (M_PI * n);
        const double window = 0.42 - 0.5 * std::cos (2.0 * M_PI * i / (taps - 1))
                              + 0.08 * std::cos (4.0 * M_PI * i / (taps - 1));
        lowPass[static_cast<size_t> (i)] = static_cast<float> (sinc * window);
    }

    const auto filtered = Convolve (driven, lowPass);
    std::vector<float> played (static_cast<size_t> (sweep.GetLength()));
    for (size_t i = 0; i < played.size(); ++i)
        played[i] = filtered[8 * i + (taps - 1) / 2];

    const auto room = SmallRoom (rate, 0.5);
    const auto recording = Record (played, room, 500, 48000, -80.0);
    const auto result = CaptureAnalysis::Analyse (sweep, recording, rate);
    ASSERT_TRUE (result.has_value());

    const auto match = Compare (result->ir, BandLimited (room, sweep));
    std::cout << "[ figures  ] nonlinear loudspeaker (tanh, 1 % third harmonic), 20 s sweep: error "
              << match.errorDb << " dB, gain " << match.gain << ", third harmonic "
              << sweep.HarmonicAdvanceSeconds (3) << " s early\n";
    EXPECT_LT (match.errorDb, -40.0);
}

TEST (CaptureAnalysis, RefusesRecordingsThatCannotHoldACapture)
{
    const double rate = 48000.0;
    const ExponentialSweep sweep ({ 20.0, 20000.0, 1.0, rate, -6.0 });
    const auto good = Record (sweep.MakeSamples(), SmallRoom (rate), 100, 10000, -90.0);
    auto tooShort = good;
    for (auto& channel : tooShort)
        channel.resize (static_cast<size_t> (sweep.GetLength()) - 1);
    const CaptureTestSupport::Channels silent (2, std::vector<float> (good.front().size(), 1.0e-5f));
    auto damaged = good;
    damaged[1][5000] = NAN;

    struct Case
    {
        const char* what;
        Channels recording;
        double rate;
        CaptureAnalysis::Problem problem;
    };
    const Case cases[] = {
        { "a different rate", good, 44100.0, CaptureAnalysis::Problem::differentRate },
        { "shorter than the sweep", tooShort, rate, CaptureAnalysis::Problem::recordingTooShort },
        { "silent", silent, rate, CaptureAnalysis::Problem::silentRecording },
        { "not a number", damaged, rate, CaptureAnalysis::Problem::notANumber },
        { "no channels", {}, rate, CaptureAnalysis::Problem::noChannels },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        try
        {
            CaptureAnalysis::Analyse (sweep, c.recording, c.rate);
            ADD_FAILURE() << "accepted";
        }
        catch (const CaptureAnalysis::Failure& failure)
        {
            EXPECT_EQ (failure.problem, c.problem);
            EXPECT_EQ (std::string (failure.what()).find ('\n'), std::string::npos);
        }
    }
}
