#pragma once

#include "ir/IrFormats.h"
#include "ir/PositionMap.h"

#include <juce_core/juce_core.h>

/** Where one impulse response's audio files lie, how they are laid out, and the layout to render
    them in: everything the reader needs, already resolved to a folder by whoever owns the records.
    A plain value; any thread. */
struct IrFiles
{
    /** The IR's own folder; the position map's names are relative to it. */
    juce::File directory;
    ChannelFormat channelFormat = ChannelFormat::mono;
    PositionMap positionMap;
    TargetFormat targetFormat = TargetFormat::mono;
};
