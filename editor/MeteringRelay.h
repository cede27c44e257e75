#pragma once

#include "audio/ChannelMeterGroup.h"
#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"

/** The page's level meters.

    - `get_metering_native` answers [[input meters],[output meters]], each meter
      {"isClipping":B,"peakValue":N}: the highest level since the previous poll (every poll starts
      a new period) and the latched clip flag, which polling leaves set. The page polls every
      10 ms, so this takes no lock and reads each meter twice.
    - `reset_channel_clipping_native` takes {"groupIndex":0|1,"channelIndex":N} and clears that
      channel's clip flag; the channel index is taken modulo the group's size.

    Message thread only; the audio thread writes the meters. */
class MeteringRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    MeteringRelay (ChannelMeterGroup& inputMeters, ChannelMeterGroup& outputMeters);

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

private:
    ChannelMeterGroup& input;
    ChannelMeterGroup& output;
};
