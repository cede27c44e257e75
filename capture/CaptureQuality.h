#pragma once

#include "capture/ImpulseTrimmer.h"

#include <string>
#include <vector>

namespace vessas
{

/** How far a capture can be trusted, in the figures a user reads and the warnings they act on.

    - The peak-to-noise ratio of each channel's impulse response: its peak over the noise its decay
      sinks into. Under 40 dB the level was too low for the room's noise.
    - When the decay reaches that noise, counted from the earliest direct sound; and whether it
      did before the recording stopped.
    - The input's peak and how many samples came within 0.3 dB of full scale: there, the
      converter or the interface may have clipped, and distortion has no place to hide.
    - Input channels that stayed silent: an unplugged microphone, or a mono source on a stereo
      input.

    Plain values; Measure allocates, for worker threads. */
struct CaptureQuality
{
    static constexpr double lowPeakToNoiseDb = 40.0;
    static constexpr double clippingDbfs = -0.3;
    static constexpr double silentDbfs = -80.0;

    double peakToNoiseDb = 0.0;               // the lowest of the channels that heard the sweep
    std::vector<double> channelPeakToNoiseDb; // per channel; 0 for a silent one
    double noiseFloorSeconds = 0.0;           // after the earliest direct sound
    bool noiseFloorReached = false;
    double inputPeakDbfs = -200.0;
    size_t samplesNearFullScale = 0;
    std::vector<int> silentChannels;   // counted from 1, as a user names them
    std::vector<std::string> warnings; // one sentence each

    /** `recording` as it came in, `responses` the deconvolved channels before trimming, `trim` the
        cut chosen for them. */
    static CaptureQuality Measure (const std::vector<std::vector<float>>& recording,
                                   const std::vector<std::vector<float>>& responses,
                                   const ImpulseTrimmer::Trim& trim, double sampleRate);

    /** Whether a channel's peak is below the level counted as silence. */
    static bool IsSilent (const std::vector<float>& channel) noexcept;
};

} // namespace vessas
