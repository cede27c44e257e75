/*
 * Turns a recorded sweep into a trimmed and scaled impulse response. Analyse first refuses a
 * recording that cannot hold a capture by throwing Failure, checking in order: no channels, a
 * different rate, unequal lengths, too short, non-finite samples, and all channels silent. It then
 * deconvolves each channel against the sweep. All the responses go together to
 * ImpulseTrimmer::Find for one shared cut, then to CaptureQuality::Measure, then to
 * ImpulseTrimmer::Apply. A cancelled deconvolution, shown by an empty response, ends the call with
 * no result.
 */
#include "capture/CaptureAnalysis.h"

#include "capture/SweepDeconvolver.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace vessas
{

namespace
{
// Three significant digits in the default format, so 2.3456 prints as "2.35 s".
std::string Seconds (double seconds)
{
    std::ostringstream text;
    text.precision (3);
    text << seconds << " s";
    return text.str();
}

std::string Rate (double rate)
{
    std::ostringstream text;
    text << rate << " Hz";
    return text.str();
}
} // namespace

std::optional<CaptureAnalysis::Result>
CaptureAnalysis::Analyse (const ExponentialSweep& sweep, const std::vector<std::vector<float>>& recording,
                          double recordingRate, const std::atomic<bool>* cancelled)
{
    const auto rate = sweep.GetSettings().sampleRate;

    // Checked first because every later check reads recording.front().
    if (recording.empty())
        throw Failure (Problem::noChannels, "the recording has no channels");

    // The rates must match exactly and nothing is resampled, so a 44100 Hz recording of a 48000 Hz
    // sweep is refused.
    if (recordingRate != rate)
        throw Failure (Problem::differentRate, "the recording runs at " + Rate (recordingRate)
                                                   + " but the sweep at " + Rate (rate)
                                                   + ": play and record at the same rate");

    const auto length = recording.front().size();
    const auto sweepLength = static_cast<size_t> (sweep.GetLength());

    // Unequal lengths are reported as Problem::noChannels. The shared trim and Measure both take
    // one length for all channels.
    if (std::any_of (recording.begin(), recording.end(),
                     [length] (const auto& c) { return c.size() != length; }))
        throw Failure (Problem::noChannels, "the recording's channels differ in length");

    // Worked example: at 48000 Hz a 10 s sweep is 480000 samples, so a 470000-sample recording is
    // refused as lasting 9.79 s.
    if (length < sweepLength)
        throw Failure (
            Problem::recordingTooShort,
            "the recording lasts " + Seconds (static_cast<double> (length) / rate) + ", shorter than the "
                + Seconds (static_cast<double> (sweepLength) / rate)
                + " sweep: record from before the sweep starts until after its room has died away");

    // Checked before the silence test, because std::max in its peak search passes over a NaN
    // without noticing it.
    for (const auto& channel : recording)
        if (std::any_of (channel.begin(), channel.end(),
                         [] (float sample) { return !std::isfinite (sample); }))
            throw Failure (Problem::notANumber, "the recording holds samples that are not numbers");

    // Refused only when every channel is silent. One silent channel among heard ones goes on, and
    // CaptureQuality reports it instead.
    if (std::all_of (recording.begin(), recording.end(), CaptureQuality::IsSilent))
        throw Failure (
            Problem::silentRecording,
            "the recording is silent (every channel below "
                + std::to_string (static_cast<int> (CaptureQuality::silentDbfs))
                + " dBFS): check that the microphone is connected and the input is the one recorded");

    const SweepDeconvolver deconvolver (sweep);
    std::vector<std::vector<float>> responses;
    responses.reserve (recording.size());

    for (const auto& channel : recording)
    {
        // An empty response is taken as cancellation, and any responses already made are dropped
        // along with it.
        auto response = deconvolver.Deconvolve (channel, cancelled);

        if (response.empty())
            return std::nullopt;

        responses.push_back (std::move (response));
    }

    Result result;
    result.sampleRate = rate;
    // One trim for all channels, so the onset is the earliest direct sound of any of them. An
    // onset of 2400 at 48000 Hz gives a delay of 0.05 s.
    result.trim = ImpulseTrimmer::Find (responses, rate);
    result.delaySeconds = static_cast<double> (result.trim.onset) / rate;
    // Measure reads the responses before Apply cuts them, together with the chosen trim.
    result.quality = CaptureQuality::Measure (recording, responses, result.trim, rate);
    result.ir = ImpulseTrimmer::Apply (responses, result.trim, rate);
    return result;
}

} // namespace vessas
