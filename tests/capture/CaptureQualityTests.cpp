/*
 * Builds one clean stereo capture of a one-second sweep played through a small room, plus four
 * variants that each spoil it in a single way. For every capture it checks that
 * CaptureAnalysis::Analyse returns exactly the expected warnings, matched by phrase. It then
 * checks the figures behind those warnings on the clean, loud and one-silent captures. All cases
 * share one sweep, room and rate, so each variant differs from the clean capture in only one
 * respect.
 */
#include "capture/CaptureAnalysis.h"
#include "capture/CaptureTestSupport.h"

#include <gtest/gtest.h>

using namespace CaptureTestSupport;
using vessas::CaptureAnalysis;
using vessas::ExponentialSweep;

namespace
{
// True when any warning contains the text as a substring, so each case names a phrase rather than
// a whole message.
bool Mentions (const std::vector<std::string>& warnings, const std::string& text)
{
    return std::any_of (warnings.begin(), warnings.end(),
                        [&text] (const std::string& warning)
                        { return warning.find (text) != std::string::npos; });
}
} // namespace

TEST (CaptureQuality, WarnsOfWhatMakesACaptureUntrustworthy)
{
    const double rate = 48000.0;
    const ExponentialSweep sweep ({ 20.0, 20000.0, 1.0, rate, -6.0 });
    const auto room = SmallRoom (rate);
    // Record starts with 400 samples of latency and adds a 24000-sample tail (0.5 s at 48 kHz)
    // under noise of -90 dBFS RMS.
    const auto clean = Record (sweep.MakeSamples(), room, 400, 24000, -90.0);

    // Just above -0.3 dBFS: the converter may have clipped, though here nothing did.
    auto loud = clean;
    // Finds the peak over both channels so the scaling below puts it at exactly 0.98, which is 20
    // log10 0.98 ≈ -0.175 dBFS.
    float cleanPeak = 0.0f;
    for (const auto& channel : clean)
        for (const auto sample : channel)
            cleanPeak = std::max (cleanPeak, std::abs (sample));
    for (auto& channel : loud)
        for (auto& sample : channel)
            sample *= 0.98f / cleanPeak;

    // Scaling by 0.01 takes the sweep down 40 dB, and its recording below uses noise at -45 dBFS
    // rather than -90, so the peak-to-noise ratio falls.
    auto quiet = sweep.MakeSamples();
    for (auto& sample : quiet)
        sample *= 0.01f;

    auto oneSilent = clean;
    // Zeroes channel index 1, and the warning numbers channels from 1, so the expected text says
    // channel 2.
    std::fill (oneSilent[1].begin(), oneSilent[1].end(), 0.0f);

    struct Case
    {
        const char* what;
        Channels recording;
        std::vector<std::string> warnings; // texts each expected warning holds
    };
    // The last case keeps only a 2000-sample tail, about 42 ms, while the room rings for 0.25 s.
    const Case cases[] = {
        { "a clean capture", clean, {} },
        { "the level too low for the noise",
          Record (quiet, room, 400, 24000, -45.0),
          { "peak-to-noise ratio" } },
        { "clipped", loud, { "at or above -0.3 dBFS" } },
        { "a silent channel", oneSilent, { "Input channel 2 stayed silent" } },
        { "stopped before the room died away",
          Record (sweep.MakeSamples(), room, 400, 2000, -90.0),
          { "had not reached the noise floor" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = CaptureAnalysis::Analyse (sweep, c.recording, rate);
        ASSERT_TRUE (result.has_value());
        const auto& quality = result->quality;

        // Comparing counts also rejects extra warnings, so the clean capture must produce none at
        // all.
        EXPECT_EQ (quality.warnings.size(), c.warnings.size());

        for (const auto& text : c.warnings)
            EXPECT_TRUE (Mentions (quality.warnings, text)) << text;
    }

    // The figures behind them.
    const auto cleanQuality = CaptureAnalysis::Analyse (sweep, clean, rate)->quality;
    EXPECT_GT (cleanQuality.peakToNoiseDb, 60.0);
    EXPECT_TRUE (cleanQuality.noiseFloorReached);
    // The room's tail falls 60 dB in 0.125 s and ends at 0.25 s, and these bounds bracket that
    // span.
    EXPECT_GT (cleanQuality.noiseFloorSeconds, 0.05);
    EXPECT_LT (cleanQuality.noiseFloorSeconds, 0.3);
    EXPECT_EQ (cleanQuality.samplesNearFullScale, 0u);

    const auto loudQuality = CaptureAnalysis::Analyse (sweep, loud, rate)->quality;
    // The 1e-4 dB tolerance means inputPeakDbfs must come from the exact peak over all channels.
    EXPECT_NEAR (loudQuality.inputPeakDbfs, 20.0 * std::log10 (0.98), 1.0e-4);
    EXPECT_GT (loudQuality.samplesNearFullScale, 0u);

    const auto silentQuality = CaptureAnalysis::Analyse (sweep, oneSilent, rate)->quality;
    // Silent channels are reported by 1-based number, yet per-channel peak-to-noise still has an
    // entry for each of the two channels.
    EXPECT_EQ (silentQuality.silentChannels, std::vector<int> { 2 });
    EXPECT_EQ (silentQuality.channelPeakToNoiseDb.size(), 2u);
}
