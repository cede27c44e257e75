#pragma once

#include "audio/ChannelMeter.h"

#include <juce_dsp/juce_dsp.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

/** One meter per channel of a bus. The plug-in has two groups: 0 measures the input (after the
    input gain and the preview player), 1 the output (after the output gain).

    Resize runs on the message thread while the host is not processing. Update runs on the audio
    thread and never allocates, locks or waits. The reads and the clip reset run on the message
    thread; their channel index is taken modulo the group's size, and on an empty group they do
    nothing and report nothing. */
class ChannelMeterGroup
{
public:
    /** Replaces every meter by a fresh one (peak 0, not clipping), n in all. */
    void Resize (int channels);

    int GetSize() const noexcept { return static_cast<int> (meters.size()); }

    /** Raises each meter's peak to its channel's largest absolute sample in the block. */
    void Update (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Returns the peak since the last read and resets it to 0. */
    std::optional<float> ReadPeak (int channel) noexcept;
    std::optional<bool> ReadClip (int channel) const noexcept;
    void ResetClip (int channel) noexcept;

    /** The meters as the page reads them: one {"isClipping", "peakValue"} object per channel.
        Reading resets every peak. */
    nlohmann::json ReadJson();

    /** The answer to the page's metering poll: [[input meters], [output meters]], compact. */
    static std::string MeteringJson (ChannelMeterGroup& input, ChannelMeterGroup& output);

    /** The page's clip reset: group 0 is the input, 1 the output; any other group is ignored. */
    static void ResetClip (ChannelMeterGroup& input, ChannelMeterGroup& output, int groupIndex,
                           int channelIndex);

private:
    ChannelMeter* MeterFor (int channel) const noexcept;

    // Each meter is allocated on its own so its address never changes while it lives.
    std::vector<std::unique_ptr<ChannelMeter>> meters;
};
