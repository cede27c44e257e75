#pragma once

#include "ir/IrFormats.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Which target formats a host's bus layout can convolve.

    Pure functions; any thread. */

/** True when an IR rendered in `format` fits the main output channel set: mono needs a mono output,
    stereo and true stereo a stereo one, first-order ambisonics an ambisonic or quadraphonic one,
    quadraphonic a quadraphonic one. */
bool SupportsTargetFormat (const juce::AudioChannelSet& output, TargetFormat format);

/** The formats the user may choose for a layout, the default first; empty when none fits. */
std::vector<TargetFormat> ComputeValidTargetFormats (const juce::AudioChannelSet& input,
                                                     const juce::AudioChannelSet& output);
