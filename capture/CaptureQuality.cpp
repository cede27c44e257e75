/*
 * Turns a recording and its deconvolved responses into the figures and warnings of a
 * CaptureQuality. Measure scans the raw input for its peak, its near-full-scale samples and its
 * silent channels. It then runs NoiseFloorFinder on each response to get a per-channel
 * peak-to-noise ratio and whether that channel's decay reached its noise; the overall ratio is the
 * worst of the heard channels. Warnings are appended in a fixed order: low ratio, clipping, one
 * per silent channel, then an unreached noise floor. IsSilent is also what CaptureAnalysis uses to
 * refuse an all-silent recording.
 */
#include "capture/CaptureQuality.h"

#include "capture/NoiseFloorFinder.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace vessas
{

namespace
{
// Converts dB to linear amplitude: -80 gives 1e-4 and -0.3 gives about 0.966.
double Gain (double db)
{
    return std::pow (10.0, db / 20.0);
}

// Starts at 0, so an empty channel has a peak of 0 and counts as silent.
float Peak (const std::vector<float>& channel) noexcept
{
    float peak = 0.0f;
    for (const auto sample : channel)
        peak = std::max (peak, std::abs (sample));

    return peak;
}

std::string OneDecimal (double value)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision (1) << value;
    return text.str();
}
} // namespace

bool CaptureQuality::IsSilent (const std::vector<float>& channel) noexcept
{
    return Peak (channel) < Gain (silentDbfs);
}

CaptureQuality CaptureQuality::Measure (const std::vector<std::vector<float>>& recording,
                                        const std::vector<std::vector<float>>& responses,
                                        const ImpulseTrimmer::Trim& trim, double sampleRate)
{
    CaptureQuality quality;
    // Counts every sample at or above about 0.966 in magnitude, summed over all channels.
    const auto nearFullScale = static_cast<float> (Gain (clippingDbfs));
    float inputPeak = 0.0f;

    for (size_t channel = 0; channel < recording.size(); ++channel)
    {
        for (const auto sample : recording[channel])
        {
            inputPeak = std::max (inputPeak, std::abs (sample));
            if (std::abs (sample) >= nearFullScale)
                ++quality.samplesNearFullScale;
        }

        if (IsSilent (recording[channel]))
            quality.silentChannels.push_back (static_cast<int> (channel) + 1);
    }

    // An all-zero input has no logarithm, so it reads -200 dBFS, the field's default.
    quality.inputPeakDbfs = inputPeak > 0.0f ? 20.0 * std::log10 (inputPeak) : -200.0;

    bool anyHeard = false;
    bool allReached = true;
    quality.peakToNoiseDb = 0.0;

    for (size_t channel = 0; channel < responses.size(); ++channel)
    {
        // Silent channels get 0 and are left out of both the minimum and the reached-noise test.
        // So one unplugged microphone neither drags the overall ratio down nor raises the tail
        // warning.
        const auto silent = channel < recording.size() && IsSilent (recording[channel]);
        const auto decay = NoiseFloorFinder::Find (responses[channel], sampleRate);

        if (silent || decay.peak <= 0.0f)
        {
            quality.channelPeakToNoiseDb.push_back (0.0);
            continue;
        }

        // Peak squared over mean noise energy, in power dB. A peak of 0.5 with noise energy 1e-6
        // gives 10 log10 (0.25 / 1e-6), about 54 dB. The 1e-30 floor keeps the ratio finite when
        // the noise is exactly zero.
        const auto ratio = 10.0
                           * std::log10 (static_cast<double> (decay.peak) * decay.peak
                                         / std::max (decay.noiseEnergy, 1.0e-30));
        quality.channelPeakToNoiseDb.push_back (ratio);
        // The first heard channel sets the value outright, rather than being compared with the 0
        // it was reset to.
        quality.peakToNoiseDb = anyHeard ? std::min (quality.peakToNoiseDb, ratio) : ratio;
        anyHeard = true;
        allReached = allReached && decay.reachedNoise;
    }

    // False when no channel was heard, so an all-silent set never counts as having reached the
    // floor.
    quality.noiseFloorReached = anyHeard && allReached;
    // The trim's end is where the latest decay met its noise, so this span runs from the earliest
    // direct sound to that point. A span of 48000 samples at 48000 Hz gives 1 s.
    quality.noiseFloorSeconds =
        trim.end > trim.onset ? static_cast<double> (trim.end - trim.onset) / sampleRate : 0.0;

    // Needs a heard channel, because otherwise the 0 left in peakToNoiseDb says nothing about the
    // capture.
    if (anyHeard && quality.peakToNoiseDb < lowPeakToNoiseDb)
        quality.warnings.push_back ("The peak-to-noise ratio is only " + OneDecimal (quality.peakToNoiseDb)
                                    + " dB (under " + OneDecimal (lowPeakToNoiseDb)
                                    + " dB): the level was too low for the room's noise; raise the sweep's"
                                      " level or the input gain, or make the room quieter.");

    if (quality.inputPeakDbfs >= clippingDbfs)
        quality.warnings.push_back ("The input peaked at " + OneDecimal (quality.inputPeakDbfs)
                                    + " dBFS, at or above " + OneDecimal (clippingDbfs)
                                    + " dBFS: " + std::to_string (quality.samplesNearFullScale)
                                    + " samples may have clipped; lower the sweep's level or the input"
                                      " gain and capture again.");

    for (const auto channel : quality.silentChannels)
        quality.warnings.push_back ("Input channel " + std::to_string (channel)
                                    + " stayed silent: its channel of the impulse response is empty. Check"
                                      " the microphone and the input routing.");

    if (anyHeard && !quality.noiseFloorReached)
        quality.warnings.push_back (
            "The decay had not reached the noise floor when the recording stopped: the"
            " room's tail is cut short; record for longer after the sweep.");

    return quality;
}

} // namespace vessas
