// Measures one poll of the page's meters on the native side, as the page makes it every 10 ms: the
// metering relay's handler, called as the bridge calls it, reading every meter and building its
// JSON answer. Its peer in the same run is the bare meter reads without an answer, so the ratio
// shows what the answer costs. Stereo and four-channel buses, 10,000 polls each, every meter given
// a fresh peak before each poll (as while audio plays). Prints the median, 99th percentile and
// worst poll.

#include "audio/ChannelMeterGroup.h"
#include "editor/MeteringRelay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int polls = 10'000;
constexpr double pollPeriodMicroseconds = 10'000.0;

struct Figures
{
    double median, p99, worst;
};

Figures Summarise (std::vector<double> microseconds)
{
    std::sort (microseconds.begin(), microseconds.end());
    const auto at = [&] (double fraction)
    {
        return microseconds[static_cast<std::size_t> (fraction
                                                      * static_cast<double> (microseconds.size() - 1))];
    };
    return { at (0.5), at (0.99), microseconds.back() };
}

/** Gives every meter a peak below full scale, as the audio thread would between two polls. */
void Play (ChannelMeterGroup& group, int channels, int poll)
{
    juce::AudioBuffer<float> block (channels, 1);

    for (int channel = 0; channel < channels; ++channel)
        block.setSample (channel, 0,
                         0.1f + 0.8f * static_cast<float> ((poll * 7 + channel * 3) % 100) / 100.0f);

    group.Update (juce::dsp::AudioBlock<float> (block));
}

using Poll = std::function<void()>;

/** Times `polls` polls made by the poll that `makePoll` builds (once, untimed) over two groups. */
Figures Measure (int channels, const std::function<Poll (ChannelMeterGroup&, ChannelMeterGroup&)>& makePoll)
{
    ChannelMeterGroup input;
    ChannelMeterGroup output;
    input.Resize (channels);
    output.Resize (channels);
    const auto poll = makePoll (input, output);
    std::vector<double> times;
    times.reserve (polls);

    for (int i = 0; i < polls; ++i)
    {
        Play (input, channels, i);
        Play (output, channels, i + 1);
        const auto start = Clock::now();
        poll();
        times.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
    }

    return Summarise (std::move (times));
}

void Print (int channels, const char* what, const Figures& figures)
{
    std::printf ("%-9d %-24s %9.2f %9.2f %9.2f\n", channels, what, figures.median, figures.p99,
                 figures.worst);
}
} // namespace

int main()
{
    std::printf ("One get_metering_native poll on the native side, %d polls (microseconds)\n", polls);
    std::printf ("%-9s %-24s %9s %9s %9s\n", "channels", "what", "median", "p99", "worst");
    volatile std::size_t sink = 0;
    juce::String sample;

    for (const int channels : { 2, 4 })
    {
        std::unique_ptr<MeteringRelay> relay;
        juce::var answer;

        const auto handler =
            Measure (channels,
                     [&] (ChannelMeterGroup& input, ChannelMeterGroup& output) -> Poll
                     {
                         relay = std::make_unique<MeteringRelay> (input, output);
                         auto function = relay->buildOptions (WebBridge::Options {})
                                             .GetNativeFunctions()
                                             .at ("get_metering_native");
                         return [&answer, function]
                         {
                             function ({}, [&answer] (juce::var result) { answer = std::move (result); });
                         };
                     });
        sample = answer.toString();

        const auto bare =
            Measure (channels,
                     [&sink] (ChannelMeterGroup& input, ChannelMeterGroup& output) -> Poll
                     {
                         return [&sink, &input, &output]
                         {
                             float total = 0.0f;

                             for (auto* group : { &input, &output })
                                 for (int channel = 0; channel < group->GetSize(); ++channel)
                                     total += (group->ReadClip (channel).value_or (false) ? 1.0f : 0.0f)
                                              + group->ReadPeak (channel).value_or (0.0f);

                             sink = sink + static_cast<std::size_t> (total);
                         };
                     });

        Print (channels, "handler and its answer", handler);
        Print (channels, "bare meter reads (peer)", bare);
        std::printf ("%-9d handler / bare reads, median: %.0fx; worst poll: %.3f %% of the 10 ms period\n",
                     channels, handler.median / std::max (bare.median, 1.0e-3),
                     100.0 * handler.worst / pollPeriodMicroseconds);
        std::printf ("          an answer: %s\n", sample.toRawUTF8());
    }

    return sample.isEmpty() ? 1 : 0;
}
