#pragma once

#include "library/VessaMetadata.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

/** Picks the impulse response and target format a render asked for from a user vessa on disk:
    the vessa's folder or its metadata file, an optional IR title and an optional format, checked
    against the formats the channel layout allows. Throws RenderFailure. */
class VessaChoice
{
public:
    static IrSelection Choose (const juce::File& vessaPath, const std::optional<std::string>& irTitle,
                               const std::optional<TargetFormat>& format,
                               const std::vector<TargetFormat>& validFormats);

    static std::string FormatName (TargetFormat format);
};
