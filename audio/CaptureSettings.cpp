/*
 * Judges capture settings against a host's channel counts and sample rate, returning the first
 * broken rule as a sentence for the user, and maps the number of recorded inputs to an IR layout.
 * The rules run in a fixed order (durations, level, frequencies, rate, outputs, inputs,
 * four-channel format), so only one problem is reported at a time.
 */
#include "audio/CaptureSettings.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
bool Within (double value, double minimum, double maximum) noexcept
{
    // Infinities and NaN fail before the inclusive range test, so the bounds themselves pass.
    return std::isfinite (value) && value >= minimum && value <= maximum;
}

/** Each channel named once and present on the host. */
bool AreDistinctChannels (const std::vector<int>& channels, int available)
{
    // A duplicate shrinks the set, so the sizes differ; for example {0, 0, 1} gives two entries
    // against three.
    const std::set<int> distinct (channels.begin(), channels.end());
    return distinct.size() == channels.size()
           && std::all_of (channels.begin(), channels.end(),
                           [available] (int channel) { return channel >= 0 && channel < available; });
}
} // namespace

std::string CaptureSettings::Check (int hostInputs, int hostOutputs, double sampleRate) const
{
    if (!Within (sweepSeconds, minimumSweepSeconds, maximumSweepSeconds))
        return "The sweep must last from 1 to 30 seconds.";

    if (!Within (tailSeconds, minimumTailSeconds, maximumTailSeconds))
        return "The tail must last from 0.5 to 30 seconds.";

    if (!Within (levelDbfs, minimumLevelDbfs, maximumLevelDbfs))
        return "The sweep's level must lie from -60 to 0 dBFS.";

    // Start and end each lie in the 10 Hz to 24 kHz range, and the end is at least an octave up;
    // for example a 20 Hz start needs an end of 40 Hz or more.
    if (!Within (startHz, lowestStartHz, highestEndHz) || !Within (endHz, lowestStartHz, highestEndHz)
        || endHz < 2.0 * startHz)
        return "The sweep must rise from 10 Hz or more to at least twice that, and 24 kHz at most.";

    // The negated test also rejects a NaN rate; at 44100 Hz the end may reach 21609 Hz, so the
    // default 20000 passes, but at 32000 Hz the limit is 15680 and it fails.
    if (!(sampleRate > 0.0) || endHz > 0.49 * sampleRate)
        return "The sweep must end below half the host's sample rate.";

    if (outputChannels.empty() || !AreDistinctChannels (outputChannels, hostOutputs))
        return "Choose at least one of the plug-in's outputs to play the sweep.";

    // The count is checked before the channels, so a list of three gets the count message even if
    // it also repeats a channel.
    const auto inputs = inputChannels.size();

    if (inputs != 1 && inputs != 2 && inputs != 4)
        return "Record one, two or four inputs.";

    if (!AreDistinctChannels (inputChannels, hostInputs))
        return "Record only inputs the plug-in has, each once.";

    // Only foa and quadraphonic are accepted for four inputs, even though fourChannelFormat can
    // hold other layouts.
    if (inputs == 4 && fourChannelFormat != ChannelFormat::foa
        && fourChannelFormat != ChannelFormat::quadraphonic)
        return "Four inputs are recorded as ambisonics or as quadraphonic.";

    return {};
}

ChannelFormat CaptureSettings::GetChannelFormat() const noexcept
{
    switch (inputChannels.size())
    {
        case 1:
            return ChannelFormat::mono;
        case 2:
            return ChannelFormat::stereo;
        // Any count other than one or two falls through here, including zero or three on settings
        // that have not passed Check.
        default:
            return fourChannelFormat;
    }
}

bool CaptureSettings::operator== (const CaptureSettings& other) const noexcept
{
    // Frequencies and durations are compared exactly, so values that differ only by rounding are
    // unequal.
    return sweepSeconds == other.sweepSeconds && startHz == other.startHz && endHz == other.endHz
           && levelDbfs == other.levelDbfs && tailSeconds == other.tailSeconds
           && outputChannels == other.outputChannels && inputChannels == other.inputChannels
           && fourChannelFormat == other.fourChannelFormat;
}
