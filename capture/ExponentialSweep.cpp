/*
 * Builds an exponential sweep's samples and its inverse filter from validated settings. The
 * constructor runs Check and throws its reason. It then derives the length in samples, and the two
 * fade lengths from how many samples each octave takes. Shape computes one faded sample at unit
 * level: MakeSamples scales it by the amplitude, and MakeInverseFilter reads it backwards with a
 * falling weight and a normalising scale. HarmonicAdvanceSeconds gives how far ahead each
 * distortion harmonic lands after deconvolution.
 */
#include "capture/ExponentialSweep.h"

#include "foundation/MathConstants.h"
#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace vessas
{

namespace
{
// Fades are measured in octaves, so their duration follows the sweep's rate. A 10 s sweep from 20
// Hz to 20 kHz at 48000 Hz takes about 48165 samples per octave, giving a fade-in of about 24082
// samples and a fade-out of about 4816.
constexpr double fadeInOctaves = 0.5;
constexpr double fadeOutOctaves = 0.1;
// A floor, so a sweep with few samples per octave still fades over at least 16 samples.
constexpr int shortestFade = 16;

std::string Number (double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

/** Half a Hann window: 0 at position 0, 1 at `fadeLength`. */
double Fade (int position, int fadeLength) noexcept
{
    if (position >= fadeLength)
        return 1.0;

    // Position 0 gives 0 and half of fadeLength gives 0.5.
    return 0.5 - 0.5 * std::cos (pi * position / fadeLength);
}
} // namespace

bool ExponentialSweep::Settings::operator== (const Settings& other) const noexcept
{
    return startHz == other.startHz && endHz == other.endHz && seconds == other.seconds
           && sampleRate == other.sampleRate && levelDbfs == other.levelDbfs;
}

std::string ExponentialSweep::Check (const Settings& settings)
{
    // Checked first because a NaN fails every comparison below and so would pass each range test.
    const auto finite = std::isfinite (settings.startHz) && std::isfinite (settings.endHz)
                        && std::isfinite (settings.seconds) && std::isfinite (settings.sampleRate)
                        && std::isfinite (settings.levelDbfs);

    if (!finite)
        return "every sweep setting must be a finite number";

    if (settings.sampleRate < minimumSampleRate || settings.sampleRate > maximumSampleRate)
        return "the sample rate must be from " + Number (minimumSampleRate) + " to "
               + Number (maximumSampleRate) + " Hz, not " + Number (settings.sampleRate);

    if (settings.seconds < minimumSeconds || settings.seconds > maximumSeconds)
        return "the sweep must last from " + Number (minimumSeconds) + " to " + Number (maximumSeconds)
               + " seconds, not " + Number (settings.seconds);

    if (settings.startHz < lowestStartHz)
        return "the sweep must start at " + Number (lowestStartHz) + " Hz or above, not "
               + Number (settings.startHz);

    // At 48000 Hz the end may be at most 24000 Hz.
    if (settings.endHz > settings.sampleRate / 2.0)
        return "the sweep must end at or below half the sample rate (" + Number (settings.sampleRate / 2.0)
               + " Hz), not at " + Number (settings.endHz);

    // At least an octave keeps ln (endHz / startHz) at ln 2 or more, which Shape, the inverse
    // filter and the octave count all divide by.
    if (settings.endHz < 2.0 * settings.startHz)
        return "the sweep must cover at least an octave: " + Number (settings.startHz) + " to "
               + Number (settings.endHz) + " Hz is less";

    if (settings.levelDbfs > 0.0 || settings.levelDbfs < minimumLevelDbfs)
        return "the level must be from " + Number (minimumLevelDbfs) + " to 0 dBFS, not "
               + Number (settings.levelDbfs);

    // An empty string means the settings are usable.
    return {};
}

ExponentialSweep::ExponentialSweep (const Settings& settingsToUse)
    : settings (settingsToUse)
{
    if (const auto problem = Check (settings); !problem.empty())
        throw std::invalid_argument (problem);

    // Rounded to the nearest sample: 0.25 s at 44100 Hz gives 11025 samples.
    length = static_cast<int> (std::lround (settings.seconds * settings.sampleRate));

    const auto octaves = std::log2 (settings.endHz / settings.startHz);
    const auto samplesPerOctave = length / octaves;
    fadeInLength = std::max (shortestFade, static_cast<int> (std::lround (fadeInOctaves * samplesPerOctave)));
    fadeOutLength =
        std::max (shortestFade, static_cast<int> (std::lround (fadeOutOctaves * samplesPerOctave)));
}

double ExponentialSweep::GetAmplitude() const noexcept
{
    return std::pow (10.0, settings.levelDbfs / 20.0);
}

double ExponentialSweep::Shape (int index) const noexcept
{
    const auto rateRatio = std::log (settings.endHz / settings.startHz);
    const auto t = index / settings.sampleRate;
    // The phase 2π f1 T / ln (f2 / f1) · (e^(t ln (f2 / f1) / T) − 1) has frequency f1 at t = 0
    // and f2 at t = T. expm1 keeps it precise near t = 0.
    const auto phase = 2.0 * pi * settings.startHz * settings.seconds / rateRatio
                       * std::expm1 (t * rateRatio / settings.seconds);

    // The fade-out runs on the distance from the last sample, so the last sample is 0, like the
    // first.
    return std::sin (phase) * Fade (index, fadeInLength) * Fade (length - 1 - index, fadeOutLength);
}

std::vector<float> ExponentialSweep::MakeSamples() const
{
    const auto amplitude = GetAmplitude();
    std::vector<float> samples (static_cast<size_t> (length));

    for (int i = 0; i < length; ++i)
        samples[static_cast<size_t> (i)] = static_cast<float> (amplitude * Shape (i));

    return samples;
}

std::vector<float> ExponentialSweep::MakeInverseFilter() const
{
    // By stationary phase, the sweep's spectrum at f is (A / 2) sqrt (T / (L f)) fs in magnitude, and
    // the weighted reverse's is that times f / f2, so their product is A^2 T fs^2 / (4 L f2) at every
    // frequency of the band: the scale below makes it one.
    const auto rateRatio = std::log (settings.endHz / settings.startHz);
    const auto amplitude = GetAmplitude();
    // Shape carries no amplitude, so the filter brings only one of the two A's in that product,
    // and the scale divides by just that one.
    const auto scale = 4.0 * rateRatio * settings.endHz
                       / (amplitude * settings.seconds * settings.sampleRate * settings.sampleRate);

    std::vector<float> filter (static_cast<size_t> (length));

    for (int i = 0; i < length; ++i)
    {
        // filter[i] reads the sweep at length - 1 - i, reversing it in time.
        const auto source = length - 1 - i;
        // The sweep's frequency at `source` over its end frequency: -6 dB per octave below the top.
        const auto weight =
            std::exp ((source - (length - 1)) / settings.sampleRate * rateRatio / settings.seconds);
        filter[static_cast<size_t> (i)] = static_cast<float> (scale * weight * Shape (source));
    }

    return filter;
}

double ExponentialSweep::HarmonicAdvanceSeconds (int harmonic) const noexcept
{
    // Worked example: for 10 s from 20 Hz to 20 kHz, the second harmonic lands 10 ln 2 / ln 1000,
    // about 1.0 s, before the linear response.
    return settings.seconds * std::log (static_cast<double> (harmonic))
           / std::log (settings.endHz / settings.startHz);
}

} // namespace vessas
