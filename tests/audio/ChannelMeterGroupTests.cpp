/*
 * Tests ChannelMeterGroup's per-channel meters: a peak is the largest magnitude since the last
 * read and reading clears it, a clip flag latches at full scale until reset, channel indices wrap
 * modulo the group size, and MeteringJson reports both groups and clears their peaks. Feed builds
 * one block from nested vectors, outer index as channel, and hands it to Update.
 */
#include "audio/ChannelMeterGroup.h"

#include <gtest/gtest.h>

namespace
{
/** Feeds a group one block whose channel c holds the given samples. */
void Feed (ChannelMeterGroup& group, const std::vector<std::vector<float>>& channels)
{
    // Every channel takes the length of the first.
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()),
                                     static_cast<int> (channels[0].size()));
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            buffer.setSample (static_cast<int> (c), static_cast<int> (i), channels[c][i]);

    juce::dsp::AudioBlock<float> block (buffer);
    group.Update (block);
}
} // namespace

TEST (ChannelMeterGroup, HoldsThePeakUntilReadThenStartsAgain)
{
    ChannelMeterGroup group;
    group.Resize (1);

    // The peak spans both blocks: the magnitude 0.8 of -0.8 beats 0.5, 0.3 and 0.1.
    Feed (group, { { -0.8f, 0.5f } });
    Feed (group, { { 0.3f, -0.1f } });
    EXPECT_FLOAT_EQ (*group.ReadPeak (0), 0.8f);
    EXPECT_FALSE (*group.ReadClip (0));
    EXPECT_EQ (*group.ReadPeak (0), 0.0f) << "a second read without a block reads nothing";

    Feed (group, { { 0.3f } });
    EXPECT_FLOAT_EQ (*group.ReadPeak (0), 0.3f);
}

TEST (ChannelMeterGroup, ClipFlagLatchesUntilReset)
{
    ChannelMeterGroup group;
    group.Resize (2);

    // -1.0 has magnitude exactly 1.0, which clips; 0.99 on channel 1 does not.
    Feed (group, { { 0.2f, -1.0f }, { 0.99f, 0.0f } });
    EXPECT_TRUE (*group.ReadClip (0)) << "exactly full scale clips";
    EXPECT_FALSE (*group.ReadClip (1));

    group.ReadPeak (0);
    group.ReadPeak (0);
    Feed (group, { { 0.1f }, { 0.1f } });
    EXPECT_TRUE (*group.ReadClip (0)) << "reads and quiet blocks leave the flag set";

    group.ResetClip (0);
    EXPECT_FALSE (*group.ReadClip (0));
}

TEST (ChannelMeterGroup, AddressesChannelsModuloTheGroupSize)
{
    ChannelMeterGroup input, output;
    input.Resize (1);
    output.Resize (2);
    Feed (output, { { 1.5f }, { 1.5f } });

    // Group 1 is the output group and channel 3 wraps to 1, so only channel 1's flag is cleared
    // and channel 0's stays set.
    ChannelMeterGroup::ResetClip (input, output, 1, 3);
    EXPECT_TRUE (*output.ReadClip (0));
    EXPECT_FALSE (*output.ReadClip (1)) << "channel 3 of a two-channel group is channel 1";

    ChannelMeterGroup::ResetClip (input, output, 2, 0);
    EXPECT_TRUE (*output.ReadClip (0)) << "group 2 does not exist";

    EXPECT_FLOAT_EQ (*output.ReadPeak (-1), 1.5f) << "channel -1 of two is channel 1";

    ChannelMeterGroup empty;
    // An empty group reports no value for any channel, and resetting its clip does nothing.
    EXPECT_FALSE (empty.ReadPeak (0).has_value());
    EXPECT_FALSE (empty.ReadClip (5).has_value());
    empty.ResetClip (0);
}

TEST (ChannelMeterGroup, ResizeStartsEveryMeterAfresh)
{
    ChannelMeterGroup group;
    group.Resize (2);
    Feed (group, { { 2.0f }, { 0.5f } });
    // Resizing to the same size still clears the held peak and clip flag.
    group.Resize (2);

    EXPECT_EQ (*group.ReadPeak (0), 0.0f);
    EXPECT_FALSE (*group.ReadClip (0));
    EXPECT_EQ (group.GetSize(), 2);
}

TEST (ChannelMeterGroup, WritesTheMeteringJsonAndResetsPeaks)
{
    ChannelMeterGroup input, output;
    EXPECT_EQ (ChannelMeterGroup::MeteringJson (input, output), "[[],[]]");

    input.Resize (1);
    output.Resize (2);
    Feed (input, { { 0.25f } });
    Feed (output, { { 1.5f }, { 0.0f } });

    // The first call reports 1.5 and a set clip flag on output 0. The second shows every peak
    // cleared by the first, while that clip flag stays set.
    EXPECT_EQ (
        ChannelMeterGroup::MeteringJson (input, output),
        R"([[{"isClipping":false,"peakValue":0.25}],[{"isClipping":true,"peakValue":1.5},{"isClipping":false,"peakValue":0.0}]])");
    EXPECT_EQ (
        ChannelMeterGroup::MeteringJson (input, output),
        R"([[{"isClipping":false,"peakValue":0.0}],[{"isClipping":true,"peakValue":0.0},{"isClipping":false,"peakValue":0.0}]])");
}
