/*
 * Keeps per-channel peak and clip meters that the audio thread raises block by block and the
 * message thread drains. Update only raises peaks and sets clip flags. ReadPeak exchanges the peak
 * with 0, so each poll sees the largest value since the previous poll, while a clip flag stays set
 * until ResetClip clears it.
 */
#include "audio/ChannelMeterGroup.h"

void ChannelMeterGroup::Resize (int channels)
{
    // Clearing first frees every old meter, so a pointer obtained from MeterFor is invalid after a
    // Resize; a count of zero or less leaves the group empty.
    meters.clear();

    for (int i = 0; i < channels; ++i)
        meters.push_back (std::make_unique<ChannelMeter>());
}

void ChannelMeterGroup::Update (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto samples = static_cast<int> (block.getNumSamples());
    // Only channels that have both a meter and block data are measured; a two-channel block with
    // four meters updates meters 0 and 1.
    const auto channels = juce::jmin (meters.size(), block.getNumChannels());

    for (size_t i = 0; i < channels; ++i)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (block.getChannelPointer (i), samples);
        // The peak is the larger magnitude of the two extremes; for example a range of -0.8 to 0.5
        // gives 0.8.
        const float peak = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
        auto& meter = *meters[i];

        // A plain load and store: the audio thread is the only writer of a raised peak, and a
        // read landing in between only moves this block's contribution to the next poll.
        if (meter.peakValue.load() < peak)
            meter.peakValue.store (peak);

        // A sample of exactly full scale, 1.0, already counts as a clip.
        if (peak >= 1.0f)
            meter.isClipping.store (true);
    }
}

ChannelMeter* ChannelMeterGroup::MeterFor (int channel) const noexcept
{
    if (meters.empty())
        return nullptr;

    const auto size = static_cast<int> (meters.size());
    // The second modulo folds negative remainders back into range; with four meters, channel -1
    // maps to 3 and channel 5 to 1.
    const int index = ((channel % size) + size) % size;
    return meters[static_cast<size_t> (index)].get();
}

std::optional<float> ChannelMeterGroup::ReadPeak (int channel) noexcept
{
    if (auto* meter = MeterFor (channel))
        return meter->peakValue.exchange (0.0f);

    return std::nullopt;
}

std::optional<bool> ChannelMeterGroup::ReadClip (int channel) const noexcept
{
    if (const auto* meter = MeterFor (channel))
        return meter->isClipping.load();

    return std::nullopt;
}

void ChannelMeterGroup::ResetClip (int channel) noexcept
{
    if (auto* meter = MeterFor (channel))
        meter->isClipping.store (false);
}

nlohmann::json ChannelMeterGroup::ReadJson()
{
    auto result = nlohmann::json::array();

    for (int channel = 0; channel < GetSize(); ++channel)
    {
        // The clip flag is only read and stays latched, while reading the peak resets it to 0 for
        // the next poll.
        const bool clipping = ReadClip (channel).value_or (false);
        const float peak = ReadPeak (channel).value_or (0.0f);
        result.push_back ({ { "isClipping", clipping }, { "peakValue", static_cast<double> (peak) } });
    }

    return result;
}

std::string ChannelMeterGroup::MeteringJson (ChannelMeterGroup& input, ChannelMeterGroup& output)
{
    auto groups = nlohmann::json::array();
    groups.push_back (input.ReadJson());
    groups.push_back (output.ReadJson());
    // The input group always comes first, matching group index 0 in ResetClip.
    return groups.dump();
}

void ChannelMeterGroup::ResetClip (ChannelMeterGroup& input, ChannelMeterGroup& output, int groupIndex,
                                   int channelIndex)
{
    if (groupIndex == 0)
        input.ResetClip (channelIndex);
    else if (groupIndex == 1)
        output.ResetClip (channelIndex);
}
