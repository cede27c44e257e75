/*
 * Maps host channel layouts to IR target formats. One function checks a single format against the
 * output set. The other lists the formats to offer for an input and output pair, with the default
 * first.
 */
#include "ir/TargetFormats.h"

namespace
{
using Set = juce::AudioChannelSet;
}

bool SupportsTargetFormat (const juce::AudioChannelSet& output, TargetFormat format)
{
    switch (format)
    {
        case TargetFormat::mono:
            return output == Set::mono();
        case TargetFormat::stereo:
        case TargetFormat::trueStereo:
            return output == Set::stereo();
        case TargetFormat::foa:
            return output == Set::ambisonic (1) || output == Set::quadraphonic();
        case TargetFormat::quadraphonic:
            return output == Set::quadraphonic();
    }

    return false;
}

std::vector<TargetFormat> ComputeValidTargetFormats (const juce::AudioChannelSet& input,
                                                     const juce::AudioChannelSet& output)
{
    const auto stereoInput = input == Set::stereo();

    // A mono output allows only mono, whatever the input.
    if (output == Set::mono())
        return { TargetFormat::mono };

    if (output == Set::stereo() && input == Set::mono())
        return { TargetFormat::stereo, TargetFormat::trueStereo };

    // A stereo input returns here before the output is looked at further, so it never reaches the
    // ambisonic or quadraphonic cases.
    if (stereoInput)
        return { TargetFormat::trueStereo, TargetFormat::stereo };

    if (output == Set::ambisonic (1))
        return { TargetFormat::foa };

    if (output == Set::quadraphonic())
        return { TargetFormat::quadraphonic, TargetFormat::foa };

    return {};
}
