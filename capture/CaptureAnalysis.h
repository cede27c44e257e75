#pragma once

#include "capture/CaptureQuality.h"
#include "capture/ExponentialSweep.h"
#include "capture/ImpulseTrimmer.h"

#include <atomic>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vessas
{

/** From the recording of a played sweep to a finished impulse response: each channel deconvolved,
    all cut and scaled together, and the capture's quality measured.

    One call on a worker thread; it allocates and takes about as long as a few transforms of the
    recording. A recording that cannot hold a capture is refused with a Failure that says which of
    the reasons applies; a cancelled analysis gives no result.

        const auto result = CaptureAnalysis::Analyse (sweep, recording, 48000.0);
        // result->ir: one channel per recorded channel, result->delaySeconds, result->quality */
class CaptureAnalysis
{
public:
    enum class Problem
    {
        differentRate,     // the recording's rate is not the sweep's
        recordingTooShort, // it ends before a whole sweep could be in it
        silentRecording,   // every channel stayed silent
        notANumber,        // it holds infinities or NaNs
        noChannels,
    };

    class Failure : public std::runtime_error
    {
    public:
        Failure (Problem problemToReport, const std::string& message)
            : std::runtime_error (message)
            , problem (problemToReport)
        {
        }

        Problem problem;
    };

    struct Result
    {
        std::vector<std::vector<float>> ir; // trimmed and normalised, one channel per recorded one
        double sampleRate = 0.0;
        ImpulseTrimmer::Trim trim; // in samples of the deconvolved response, from the recording's start
        double delaySeconds = 0.0; // from the recording's start to the earliest direct sound
        CaptureQuality quality;
    };

    /** `recording` holds one vector per channel, all of one length. Throws Failure. */
    static std::optional<Result> Analyse (const ExponentialSweep& sweep,
                                          const std::vector<std::vector<float>>& recording,
                                          double recordingRate, const std::atomic<bool>* cancelled = nullptr);
};

} // namespace vessas
