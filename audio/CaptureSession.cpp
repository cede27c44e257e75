/*
 * Builds a measurement session up front: it generates the sweep once, marks which host outputs
 * play it and zero-fills one buffer per chosen input to sweep plus tail length, so the audio
 * thread never allocates.
 */
#include "audio/CaptureSession.h"

#include <algorithm>
#include <cmath>

namespace
{
vessas::ExponentialSweep::Settings SweepSettings (const CaptureSettings& settings, double sampleRate)
{
    return { settings.startHz, settings.endHz, settings.sweepSeconds, sampleRate, settings.levelDbfs };
}
} // namespace

CaptureSession::CaptureSession (const CaptureSettings& settingsToUse, double rate, int hostOutputs)
    : settings (settingsToUse)
    , sampleRate (rate)
    , sweep (SweepSettings (settingsToUse, rate))
    , sweepSamples (sweep.MakeSamples())
    , playsOn (static_cast<size_t> (std::max (0, hostOutputs)), false)
    , length (static_cast<std::int64_t> (sweepSamples.size())
              + static_cast<std::int64_t> (std::ceil (settingsToUse.tailSeconds * rate)))
{
    // Channels outside the host's outputs are skipped, not rejected; for example {0, 5} on a
    // two-output host marks only output 0.
    for (const auto channel : settings.outputChannels)
        if (channel >= 0 && channel < hostOutputs)
            playsOn[static_cast<size_t> (channel)] = true;

    // Every buffer starts silent and full length, so a capture that ends early still leaves
    // GetLength() samples per input.
    recording.assign (settings.inputChannels.size(), std::vector<float> (static_cast<size_t> (length), 0.0f));
}
