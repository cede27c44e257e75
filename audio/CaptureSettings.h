#pragma once

#include "ir/IrFormats.h"

#include <string>
#include <vector>

/** What the user chose for measuring a room: the sweep, the tail recorded after it, which outputs
    play it and which inputs record it.

    Channels are counted from 0 here and from 1 on the page. One, two or four inputs are recorded,
    each becoming one channel of the IR; four are read as first-order ambisonics or as quadraphonic,
    as the user says. Plain value; any thread. */
struct CaptureSettings
{
    static constexpr double minimumSweepSeconds = 1.0;
    static constexpr double maximumSweepSeconds = 30.0;
    static constexpr double lowestStartHz = 10.0;
    static constexpr double highestEndHz = 24000.0;
    static constexpr double minimumLevelDbfs = -60.0;
    static constexpr double maximumLevelDbfs = 0.0;
    static constexpr double minimumTailSeconds = 0.5;
    static constexpr double maximumTailSeconds = 30.0;

    double sweepSeconds = 10.0;
    double startHz = 20.0;
    double endHz = 20000.0;
    double levelDbfs = -18.0;
    double tailSeconds = 3.0;
    std::vector<int> outputChannels { 0, 1 };
    std::vector<int> inputChannels { 0, 1 };
    /** How four recorded channels are read; ignored for one or two. */
    ChannelFormat fourChannelFormat = ChannelFormat::foa;

    /** Why these settings cannot run on a host with these channels at this rate, as a sentence for
        the user; empty when they can. */
    std::string Check (int hostInputs, int hostOutputs, double sampleRate) const;

    /** The layout of the IR the recorded channels make. */
    ChannelFormat GetChannelFormat() const noexcept;

    bool operator== (const CaptureSettings& other) const noexcept;
    bool operator!= (const CaptureSettings& other) const noexcept { return !(*this == other); }
};
