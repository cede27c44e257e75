/*
 * Serves the page's meter poll and clip reset from the input and output ChannelMeterGroups, which
 * it holds by reference and does not own.
 */
#include "editor/MeteringRelay.h"

#include "editor/RelayArgument.h"

#include <limits>

MeteringRelay::MeteringRelay (ChannelMeterGroup& inputMeters, ChannelMeterGroup& outputMeters)
    : input (inputMeters)
    , output (outputMeters)
{
}

WebBridge::Options MeteringRelay::buildOptions (const WebBridge::Options& options)
{
    return options
        .withNativeFunction (
            "get_metering_native",
            [this] (const juce::Array<juce::var>&, const WebBridge::NativeFunctionCompletion& complete)
            { complete (juce::String (ChannelMeterGroup::MeteringJson (input, output))); })
        .withNativeFunction ("reset_channel_clipping_native",
                             [this] (const juce::Array<juce::var>& arguments,
                                     const WebBridge::NativeFunctionCompletion& complete)
                             {
                                 // Both indices are read and range-checked before ResetClip runs,
                                 // so an out-of-range group throws and clears nothing.
                                 const auto reset = RelayArgument::Json (arguments);
                                 // Only the two groups exist; a channel beyond the group wraps round to one
                                 // that does.
                                 const int group = RelayArgument::Integer (reset, "groupIndex", 0, 1);
                                 // The full int range is accepted, so the page may send any
                                 // channel number, negative ones included, without a refusal.
                                 const int channel = RelayArgument::Integer (reset, "channelIndex",
                                                                             std::numeric_limits<int>::min(),
                                                                             std::numeric_limits<int>::max());
                                 ChannelMeterGroup::ResetClip (input, output, group, channel);
                                 // An empty var answers the call with no value.
                                 complete ({});
                             });
}
