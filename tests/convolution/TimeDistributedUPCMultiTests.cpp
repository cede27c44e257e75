/*
 * Checks the convolution building blocks from the bottom up: the in-place radix-2 complex FFT
 * against a direct DFT, then the half-spectrum split and merge that turn a packed complex FFT into
 * the transform of twice as many real samples, then the time-distributed multichannel convolver
 * built on both. The convolver tests drive Process in whole calls of n samples through RunSegment.
 * They compare the output with a pure 2B delay, with a direct convolution delayed by 2B, or with
 * other layouts of the same channel. Further cases pin the per-channel layout, the count of shared
 * input spectra and the silence after a mid-period Reset.
 */
#include "convolution/HalfSpectrum.h"
#include "convolution/RadixTwoFft.h"
#include "convolution/TimeDistributedUPCMulti.h"
#include "tests/convolution/ConvolutionReference.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
using namespace vessas;
using namespace vessas::testing;

// Reverses the lowest order bits of index, which is where Forward leaves each bin; with order 3,
// bin 1 (001) sits at 4 (100) and bin 6 (110) at 3 (011), and bits above order are ignored.
int BitReverse (int index, int order)
{
    int reversed = 0;

    for (int b = 0; b < order; ++b)
        reversed |= ((index >> b) & 1) << (order - 1 - b);

    return reversed;
}

TEST (RadixTwoFft, ForwardIsTheDftInBitReversedOrderAndSlicedStagesEqualTheWhole)
{
    // Order 1 has a single stage, so outer drops to 1 there; the inner transforms after the outer
    // stages then have sizes 1, 1, 2, 16 and 256 for the five orders.
    for (const int order : { 1, 2, 3, 6, 10 })
    {
        const int size = 1 << order;
        // 2 * size floats hold size complex samples with real and imaginary parts interleaved,
        // which is how the DFT below reads them.
        const auto signal = RandomSignal (static_cast<std::size_t> (2 * size), 3u);
        std::vector<float> whole (signal), sliced (signal);
        RadixTwoFft::Forward (whole.data(), size);

        // Two outer stages in slices of 1, then the inner transforms on each group.
        const int outer = std::min (2, order);
        // At stage s the butterfly index l runs over (size >> s) / 2 values, each call covering
        // only [l, l + 1); for size 8 that is four calls at stage 0 and two at stage 1.
        for (int stage = 0; stage < outer; ++stage)
            for (int l = 0; l < (size >> stage) / 2; ++l)
                RadixTwoFft::ForwardStage (sliced.data(), size, stage, l, l + 1);
        // After the outer stages the array falls into contiguous groups of size >> outer complex
        // values whose remaining stages are independent, so a whole Forward on each group finishes
        // the transform; for size 8 the groups start at 0, 2, 4 and 6.
        for (int g = 0; g < size; g += size >> outer)
            RadixTwoFft::Forward (sliced.data() + 2 * g, size >> outer);

        for (int bin = 0; bin < size; ++bin)
        {
            // Reference bin in double: the sum of x[t] times exp(-2πi·bin·t/size), with a
            // tolerance that grows with size.
            std::complex<double> expected;
            for (int t = 0; t < size; ++t)
                expected += std::complex<double> (signal[static_cast<std::size_t> (2 * t)],
                                                  signal[static_cast<std::size_t> (2 * t + 1)])
                            * std::polar (1.0, -2.0 * 3.14159265358979323846 * bin * t / size);

            // Bin 1 of size 8 is read from floats 8 and 9, since BitReverse (1, 3) is 4.
            const auto at = static_cast<std::size_t> (2 * BitReverse (bin, order));
            EXPECT_NEAR (whole[at], expected.real(), 1.0e-4 * size) << size << " " << bin;
            EXPECT_NEAR (whole[at + 1], expected.imag(), 1.0e-4 * size) << size << " " << bin;
            // Slices of one butterfly take the scalar path, whole stages the vector one: equal up to
            // rounding.
            EXPECT_NEAR (whole[at], sliced[at], 1.0e-5 * size);
            EXPECT_NEAR (whole[at + 1], sliced[at + 1], 1.0e-5 * size);
        }

        // Inverse starts from the bit-reversed spectrum Forward left and must give back natural
        // order with the 1/size scale included, since it is compared with signal directly.
        RadixTwoFft::Inverse (whole.data(), size);
        for (std::size_t i = 0; i < whole.size(); ++i)
            EXPECT_NEAR (whole[i], signal[i], 1.0e-5 * order) << size << " " << i;
    }
}

TEST (HalfSpectrum, SplitGivesTheRealTransformAndMergeUndoesIt)
{
    for (const int order : { 1, 2, 3, 5, 9 })
    {
        // b complex values carry 2b real samples, even ones as real parts and odd ones as
        // imaginary, so the split yields a real transform with bins 0 to b.
        const int b = 1 << order;
        const float* twiddles = HalfSpectrum::Prepare (b);
        const auto signal = RandomSignal (static_cast<std::size_t> (2 * b), 4u); // 2B real samples
        std::vector<float> packed (signal);
        RadixTwoFft::Forward (packed.data(), b);
        std::vector<float> split (packed.size());
        HalfSpectrum::SplitLowest (packed.data(), split.data(), twiddles, b);

        // Split gives 2 X[k] at the position where the FFT left bin k; position 0 holds X[0] and X[B].
        for (int bin = 0; bin <= b; ++bin)
        {
            std::complex<double> expected;
            // exp(-πi·bin·t/b) is the size-2b DFT kernel exp(-2πi·bin·t/(2b)).
            for (int t = 0; t < 2 * b; ++t)
                expected += static_cast<double> (signal[static_cast<std::size_t> (t)])
                            * std::polar (1.0, -3.14159265358979323846 * bin * t / b);

            const int position = bin == b ? 0 : BitReverse (bin, order);
            const auto at = static_cast<std::size_t> (2 * position);
            // Bins 0 and b of a real signal have no imaginary part, so both fit in floats 0 and 1
            // and their imaginary parts are taken as zero.
            const std::complex<double> actual = bin == 0   ? std::complex<double> (split[0], 0.0)
                                                : bin == b ? std::complex<double> (split[1], 0.0)
                                                           : std::complex<double> (split[at], split[at + 1]);
            EXPECT_NEAR (actual.real(), 2.0 * expected.real(), 1.0e-4 * b) << b << " " << bin;
            EXPECT_NEAR (actual.imag(), 2.0 * expected.imag(), 1.0e-4 * b) << b << " " << bin;
        }

        std::vector<float> merged (packed.size());
        // Merge does not undo split's factor 2 but doubles again, so the round trip yields 4 times
        // the packed FFT and a caller wanting the original must scale by 1/4.
        HalfSpectrum::MergeLowest (split.data(), merged.data(), twiddles, b);
        for (std::size_t i = 0; i < merged.size(); ++i)
            EXPECT_NEAR (merged[i], 4.0f * packed[i], 1.0e-4 * b) << b << " " << i;
    }
}

/** Runs every channel of a segment over the signal in N-sample calls. */
std::vector<std::vector<float>> RunSegment (TimeDistributedUPCMulti& segment,
                                            std::vector<std::vector<float>> channels, int n)
{
    std::vector<float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());

    // The block only views the vectors through pointers; channels is the function's own copy, so
    // the caller's signals stay untouched and the pointers stay valid during the loop.
    juce::dsp::AudioBlock<float> all (pointers.data(), pointers.size(), channels.front().size());

    // Only whole calls of n samples run, so a tail shorter than n keeps its input values; each
    // sub-block shares memory with channels, so Process writes its output in place.
    for (std::size_t start = 0; start + static_cast<std::size_t> (n) <= channels.front().size();
         start += static_cast<std::size_t> (n))
        segment.Process (all.getSubBlock (start, static_cast<std::size_t> (n)));

    return channels;
}

TEST (TimeDistributedUPCMulti, DelaysByExactlyTwoBlocksForEveryMultiplier)
{
    const int n = 32;

    for (const int k : { 4, 8, 16, 32, 64, 128 })
    {
        // With n = 32 and k = 4 a block is 128 samples, so the expected delay is 256 samples.
        const int blockSize = k * n;
        // A unit impulse 3B + 5 samples long: three full partitions plus one of 5 samples make
        // four, yet the output is just the delayed input.
        std::vector<float> ir (static_cast<std::size_t> (3 * blockSize + 5), 0.0f);
        ir[0] = 1.0f;
        const float* irChannel = ir.data();
        TimeDistributedUPCMulti segment (n, 1, k,
                                         juce::dsp::AudioBlock<const float> (&irChannel, 1, ir.size()));
        EXPECT_EQ (segment.GetNumPartitions(), 4);

        const auto input = RandomSignal (static_cast<std::size_t> (5 * blockSize), 9u);
        const auto output = RunSegment (segment, { input }, n)[0];

        for (std::size_t t = 0; t < output.size(); ++t)
        {
            const float expected = t >= static_cast<std::size_t> (2 * blockSize)
                                       ? input[t - static_cast<std::size_t> (2 * blockSize)]
                                       : 0.0f;
            // ASSERT stops at the first wrong sample, so a failure reports one k and t rather than
            // thousands.
            ASSERT_NEAR (output[t], expected, 1.0e-5) << "k " << k << " t " << t;
        }
    }
}

TEST (TimeDistributedUPCMulti, MatchesDirectConvolutionWithEveryChannelLayout)
{
    const int n = 64;

    for (const int k : { 4, 16 })
    {
        for (const int channels : { 1, 2, 3, 4 })
        {
            const int blockSize = k * n;
            const int length = 2 * blockSize + 100; // three partitions, the last one short
            std::vector<Taps> taps;
            std::vector<std::vector<float>> ir;
            std::vector<const float*> irPointers;
            std::vector<std::vector<float>> inputs;

            for (int ch = 0; ch < channels; ++ch)
            {
                taps.push_back (RandomTaps (length, 40u + static_cast<unsigned> (ch)));
                ir.push_back (TapsToIr (taps.back(), length));
                inputs.push_back (RandomSignal (static_cast<std::size_t> (6 * blockSize),
                                                50u + static_cast<unsigned> (ch)));
            }

            for (auto& c : ir)
                irPointers.push_back (c.data());

            TimeDistributedUPCMulti segment (n, channels, k,
                                             juce::dsp::AudioBlock<const float> (
                                                 irPointers.data(), ir.size(), static_cast<size_t> (length)));
            ASSERT_EQ (segment.GetNumPartitions(), 3);
            const auto output = RunSegment (segment, inputs, n);

            for (int ch = 0; ch < channels; ++ch)
            {
                // The reference, delayed by 2B.
                auto delayed = taps[static_cast<std::size_t> (ch)];
                // Shifting every tap position by 2B gives the direct convolution the same latency
                // the segment has, as the delay test shows.
                for (auto& tap : delayed)
                    tap.first += 2 * blockSize;

                const auto& input = inputs[static_cast<std::size_t> (ch)];
                const auto expected = DirectConvolution (input, delayed, input.size());
                EXPECT_LE (MaxError (output[static_cast<std::size_t> (ch)], expected),
                           ErrorBound (delayed, input, 2 * blockSize))
                    << "k " << k << " channels " << channels << " channel " << ch;
            }
        }
    }
}

TEST (TimeDistributedChannel, GivesTheSameOutputForEveryStageCountAndWindowStart)
{
    // Every (v, window start) that any group size can give a channel at k = 16 must produce the same
    // samples: the split only moves work between calls.
    const int n = 32;
    const int k = 16;
    const int blockSize = k * n;
    // B + 300 samples make two partitions, a full one and one holding the last 300 samples.
    const auto segment = RandomSignal (static_cast<std::size_t> (blockSize + 300), 60u);
    std::vector<ComplexBuffer> partitions;

    const float* twiddles = HalfSpectrum::Prepare (blockSize);

    for (int p = 0; p < 2; ++p)
    {
        // taken is B for p = 0 and 300 for p = 1, so the second Forward reads nothing past the end
        // of segment.
        const int taken = std::min (blockSize, static_cast<int> (segment.size()) - p * blockSize);
        // Each partition spectrum goes into its own one-channel buffer of size B, built in place
        // by emplace_back, using the twiddles prepared for B.
        HalfSpectrum::Forward (segment.data() + p * blockSize, taken,
                               partitions.emplace_back (1, blockSize).GetChannel (0), blockSize, twiddles);
    }

    const auto input = RandomSignal (static_cast<std::size_t> (6 * blockSize), 61u);
    std::vector<float> reference;
    int layouts = 0;

    // Every group size up to k, with every index j within it, gives one placement; each run must
    // match the first one, group 1 with j 0.
    for (const int group : { 1, 2, 4, 8, 16 })
    {
        for (int j = 0; j < group; ++j)
        {
            const auto [stages, windowStart] = TimeDistributedUPCMulti::ChannelPlacement (k, group, j);
            TimeDistributedChannel channel (n, k, stages, windowStart, partitions, 0);
            auto output = input;

            // Unlike RunSegment this loop has no whole-call check; 6B is a multiple of n, so every
            // call still gets n samples.
            for (std::size_t start = 0; start < output.size(); start += static_cast<std::size_t> (n))
                channel.Process (output.data() + start);

            if (reference.empty())
                reference = output;

            for (std::size_t t = 0; t < output.size(); ++t)
                ASSERT_NEAR (output[t], reference[t], 1.0e-4)
                    << "group " << group << " j " << j << " t " << t;

            ++layouts;
        }
    }

    // 1 + 2 + 4 + 8 + 16 = 31, so every j of every group ran.
    EXPECT_EQ (layouts, 31);
}

TEST (TimeDistributedUPCMulti, PlacesChannelGroupsInDisjointWindows)
{
    // Expected pairs are listed in channel order; the second value spreads the channels over the
    // period, as at k = 128 with four channels starting at 0, 32, 64 and 96, a quarter of 128
    // apart, while with k = 8 and three channels the third one is back at (2, 0).
    const struct
    {
        int k, channels;
        std::vector<std::pair<int, int>> expected;
    } cases[] = {
        { 8, 1, { { 2, 0 } } },
        { 8, 2, { { 1, 0 }, { 1, 4 } } },
        { 8, 3, { { 1, 0 }, { 1, 4 }, { 2, 0 } } },
        { 4, 4, { { 0, 0 }, { 0, 2 }, { 0, 0 }, { 0, 2 } } },
        { 128, 4, { { 4, 0 }, { 4, 32 }, { 4, 64 }, { 4, 96 } } },
    };

    for (const auto& c : cases)
    {
        // 10 samples are shorter than any block here, so there is one partition; every channel
        // points at the same vector.
        std::vector<float> ir (10, 0.5f);
        std::vector<const float*> pointers (static_cast<std::size_t> (c.channels), ir.data());
        TimeDistributedUPCMulti segment (
            32, c.channels, c.k,
            juce::dsp::AudioBlock<const float> (pointers.data(), pointers.size(), ir.size()));
        EXPECT_EQ (segment.GetChannelLayout(), c.expected) << "k " << c.k << " channels " << c.channels;
        EXPECT_EQ (segment.GetNumPartitions(), 1);
    }
}

TEST (TimeDistributedUPCMulti, SharesInputSpectraOnlyWhenTheSourceWindowComesFirst)
{
    // Each entry of sources is a channel index; shared counts the channels that reuse the input
    // spectra of the channel their entry names.
    const struct
    {
        int k;
        std::vector<int> sources;
        int shared;
    } cases[] = {
        { 16, { 0, 0, 2, 2 }, 2 },                        // true stereo: windows 0, 4, 8, 12
        { 4, { 0, 0, 2, 2 }, 2 },                         // windows 0, 2, 0, 2
        { 8, { 0, 0 }, 1 },        { 8, { 0, 1, 1 }, 0 }, // the third channel's window spans the whole period
        { 8, { 0, 1, 2, 3 }, 0 },
    };

    // With k = 8 and three channels the windows start at 0, 4 and 0, the last spanning the period,
    // so channel 2's source, channel 1, has its window after channel 2's own and nothing is
    // shared; with {0, 0} channel 1 at 4 follows channel 0 at 0, giving one.
    for (const auto& c : cases)
    {
        std::vector<float> ir (300, 0.5f);
        std::vector<const float*> pointers (c.sources.size(), ir.data());
        TimeDistributedUPCMulti segment (
            32, static_cast<int> (c.sources.size()), c.k,
            juce::dsp::AudioBlock<const float> (pointers.data(), pointers.size(), ir.size()), c.sources);
        EXPECT_EQ (segment.GetNumSharedInputs(), c.shared) << "k " << c.k << " channels " << c.sources.size();
    }
}

TEST (TimeDistributedUPCMulti, ResetInMidPeriodThenSilenceGivesSilence)
{
    const int n = 32;
    const int k = 8;
    // Three blocks of k·n samples make three partitions of history for Reset to clear.
    const auto ir = RandomSignal (static_cast<std::size_t> (3 * k * n), 70u);
    const float* irChannel = ir.data();
    TimeDistributedUPCMulti segment (n, 1, k, juce::dsp::AudioBlock<const float> (&irChannel, 1, ir.size()));
    // 11 calls of n samples are not a multiple of k = 8, so Reset comes in mid-period.
    RunSegment (segment, { RandomSignal (static_cast<std::size_t> (11 * n), 71u) }, n);
    segment.Reset();
    const auto output =
        RunSegment (segment, { std::vector<float> (static_cast<std::size_t> (8 * k * n), 0.0f) }, n)[0];

    // Exact zero: any history, spectrum or overlap left by Reset would show up in the output.
    for (const float s : output)
        ASSERT_EQ (s, 0.0f);
}

} // namespace
