/*
 * Checks the partition-scheme table and the partitioned convolver against the double-precision
 * direct convolution oracle. Helpers run a Convolver in place over copies of host channels, one
 * host block at a time. They also list the partition edges of a scheme, where sparse taps get
 * placed, and give the largest FFT size that sets the error bound. The scheme tests check coverage
 * and where segments sit. The convolver tests check partition-size choice, accuracy, independence
 * from host block size, exact delay, channel routing, the memory saved by shared inputs, and
 * reset.
 */
#include "convolution/Convolver.h"
#include "convolution/SchemeTable.h"
#include "tests/convolution/ConvolutionReference.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace vessas;
using namespace vessas::testing;

std::string Describe (const PartitionScheme& scheme)
{
    std::string text;

    // The ternary puts a space before every pair but the first, so {{1,9},{4,6}} gives "1x9 4x6"
    // and an empty scheme gives "".
    for (const auto& [k, c] : scheme)
        text += (text.empty() ? "" : " ") + std::to_string (k) + "x" + std::to_string (c);

    return text;
}

/** Runs a convolver over the given host channels in host blocks of `hostBlock` samples. */
std::vector<std::vector<float>> Convolve (Convolver& convolver, std::vector<std::vector<float>> channels,
                                          int hostBlock)
{
    // The first channel's length is used for all channels, so `channels` must not be empty and
    // every channel must be at least that long.
    const auto length = channels.front().size();
    std::vector<float*> pointers;

    for (auto& c : channels)
        pointers.push_back (c.data());

    // The block points into the by-value copies, so the caller's vectors stay unchanged and the
    // processed copies are returned.
    juce::dsp::AudioBlock<float> all (pointers.data(), pointers.size(), length);

    // hostBlock must be positive or `start` never advances. The last block is cut short: length
    // 1000 with hostBlock 256 gives blocks of 256, 256, 256 and 232.
    for (std::size_t start = 0; start < length; start += static_cast<std::size_t> (hostBlock))
    {
        auto block = all.getSubBlock (
            start, std::min<std::size_t> (static_cast<std::size_t> (hostBlock), length - start));
        convolver.Process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    return channels;
}

std::unique_ptr<Convolver> MakeMono (const std::vector<float>& ir, int partition)
{
    const float* channel = ir.data();
    juce::dsp::AudioBlock<const float> block (&channel, 1, ir.size());
    // The host maximum block is set to the partition size and the request is left empty. Tests
    // that pass N from 32 to 2048 can then assert that the chosen partition equals N.
    return std::make_unique<Convolver> (
        block, juce::dsp::ProcessSpec { 48000.0, static_cast<juce::uint32> (partition), 1 },
        Convolver::ConvolverSpec { { 0 }, { 0 }, 0, {} });
}

/** Every partition edge of a scheme: head partitions every N, then each segment's partitions. */
std::vector<long long> PartitionEdges (const PartitionScheme& scheme, int n)
{
    std::vector<long long> edges;
    long long position = 0;

    // Only partition starts are recorded, not the end. For "1x9 4x6" with n = 32 the head gives 0,
    // 32, …, 256 and the tail gives 288, 416, …, 928.
    for (const auto& [k, c] : scheme)
        for (int p = 0; p < c; ++p, position += static_cast<long long> (k) * n)
            edges.push_back (position);

    return edges;
}

int LargestFft (const PartitionScheme& scheme, int n)
{
    // Uses the last segment's k, which holds the largest k in every scheme the tests check. For
    // "1x9 4x6 16x14 128x22" with n = 32 this is 2·32·128 = 8192. The scheme must not be empty.
    return 2 * n * scheme.back().first;
}

TEST (SchemeTable, ReferenceEntriesCoverTheirLengthAndPlaceEverySegmentAtTwoKPlusOneN)
{
    for (int n = 32; n <= 2048; n *= 2)
    {
        for (int i = 0; i < SchemeTable::NumEntries; ++i)
        {
            const auto scheme = SchemeTable::Get (n, i);
            long long covered = 0;

            // The samples covered are the sum of k·c·N over the segments, and they must equal the
            // entry's stated length exactly.
            for (const auto& [k, c] : scheme)
                covered += static_cast<long long> (k) * c * n;

            EXPECT_EQ (covered, SchemeTable::GetLength (n, i)) << n << " " << i;
            // ASSERT stops the test here, because the start computation below assumes the first
            // segment is a head of single partitions.
            ASSERT_EQ (scheme.front().first, 1);

            // With the extra head partition, every tail segment starts at (2k + 1) N.
            long long start = static_cast<long long> (scheme.front().second + 1) * n;

            for (std::size_t p = 1; p < scheme.size(); ++p)
            {
                EXPECT_EQ (start, (2LL * scheme[p].first + 1) * n)
                    << n << " " << i << " " << Describe (scheme);
                // Each tail segment moves the next start on by its own length, k·c·N.
                start += static_cast<long long> (scheme[p].first) * scheme[p].second * n;
            }
        }
    }
}

TEST (SchemeTable, ChoosesTheNearestEntryAndFitsItToTheIrLength)
{
    const struct
    {
        int n, length;
        const char* expected;
    } cases[] = {
        { 256, 48000, "1x17 8x22" },
        { 256, 144000, "1x9 4x14 32x16" },
        { 32, 96000, "1x9 4x6 16x14 128x22" },
        { 2048, 96000, "1x48" },
        { 256, 256 * 64, "1x9 4x14" },
        { 64, 1, "1x2" },
        { 512, 600, "1x3" },
        { 32, 32 * 48, "1x9 4x10" },
        { 128, 128 * 96, "1x9 4x22" },
        { 32, 32 * 4096, "1x9 4x6 16x14 128x30" },
        // Ten seconds at 48 kHz: far past the table, the tail continues in blocks of 16384.
        { 32, 480000, "1x9 4x6 16x14 128x6 512x28" },
        { 64, 480000, "1x17 8x14 64x6 256x28" },
        { 128, 480000, "1x17 8x14 64x2 128x28" },
        { 256, 480000, "1x17 8x14 64x28" }, // inside the table: fitted as before
    };

    // Describe turns a mismatch into readable text. The head-only rows show one partition beyond
    // the bare need: 64/1 gives 1x2 and 512/600 gives 1x3.
    for (const auto& c : cases)
        EXPECT_EQ (Describe (SchemeTable::Choose (c.n, c.length)), c.expected) << c.n << " / " << c.length;
}

TEST (SchemeTable, FittedSchemesCoverEveryLengthWithNonEmptySegments)
{
    for (int n = 32; n <= 2048; n *= 2)
    {
        // The step 1 + length/7 walks every length up to 7 and then grows about one seventh per
        // step. This keeps the loop short while still reaching about 3000 partitions.
        for (int length = 1; length < n * 3000; length += 1 + length / 7)
        {
            const auto scheme = SchemeTable::Choose (n, length);
            long long covered = 0;

            for (const auto& [k, c] : scheme)
            {
                // Every segment must hold at least one partition, so fitting never leaves an empty
                // segment.
                EXPECT_GE (c, 1);
                covered += static_cast<long long> (k) * c * n;
            }

            EXPECT_GE (covered, length) << n << " / " << length << ": " << Describe (scheme);
        }
    }
}

TEST (Convolver, PartitionSizeFollowsTheHostBlockAndTheRequest)
{
    const struct
    {
        int hostMaximum;
        std::optional<int> requested;
        int expected;
    } cases[] = {
        { 512, {}, 512 },   { 512, 0, 512 },    { 512, 4096, 512 }, { 600, {}, 512 },     { 16, {}, 32 },
        { 3000, {}, 2048 }, { 1024, 128, 128 }, { 1024, 100, 64 },  { 8192, 8192, 2048 },
    };

    // The rows show the rules the result must follow. It is a power of two between 32 and 2048 and
    // no larger than the host maximum or a positive request: 100 gives 64, 16 gives 32, 3000 gives
    // 2048. A zero request counts as none.
    for (const auto& c : cases)
        EXPECT_EQ (Convolver::ChoosePartitionSize (c.hostMaximum, c.requested), c.expected)
            << c.hostMaximum << " " << c.requested.value_or (-1);
}

TEST (Convolver, MatchesDirectConvolutionForEveryPartitionSizeAndSchemeShape)
{
    const struct
    {
        int n, length;
    } cases[] = {
        { 32, 20 },          { 32, 32 * 32 },     { 32, 32 * 256 },   { 32, 96000 },   { 64, 64 * 16 + 5 },
        { 64, 64 * 2048 },   { 128, 128 * 96 },   { 128, 128 * 300 }, { 256, 48000 },  { 256, 144000 },
        { 256, 256 * 33 },   { 512, 512 * 63 },   { 512, 1000 },      { 1024, 50000 }, { 2048, 96000 },
        { 2048, 2048 * 70 }, { 256, 256 * 1000 }, { 32, 32 * 30 },    { 32, 480000 },  { 64, 480000 },
    };

    for (const auto& c : cases)
    {
        const auto scheme = SchemeTable::Choose (c.n, c.length);
        // Dense IRs where the oracle is cheap, else random taps at every partition edge and inside.
        const auto seed = 7u + static_cast<unsigned> (c.length);
        // The seed depends on the length, so each case gets different taps. The sparse taps sit on
        // both sides of every partition edge, plus 300 random ones.
        const auto taps = c.length <= 8192 ? RandomTaps (c.length, seed)
                                           : SparseTaps (c.length, seed, PartitionEdges (scheme, c.n), 300);
        // The input runs 3N past the IR length, so even the last tap at L − 1 acts on the first
        // input samples within the run.
        const auto input = RandomSignal (static_cast<std::size_t> (c.length + 3 * c.n), 11u);
        auto convolver = MakeMono (TapsToIr (taps, c.length), c.n);
        ASSERT_EQ (convolver->GetPartitionSize(), c.n);

        // A host block equal to N feeds the convolver exactly one partition per call.
        const auto output = Convolve (*convolver, { input }, c.n)[0];
        // The oracle is cut to the input length, matching the in-place output, which has the same
        // length.
        const auto expected = DirectConvolution (input, taps, input.size());
        EXPECT_LE (MaxError (output, expected), ErrorBound (taps, input, LargestFft (scheme, c.n)))
            << "N " << c.n << " L " << c.length << " scheme " << Describe (scheme);
    }
}

TEST (Convolver, HostBlockSizeDoesNotChangeTheOutput)
{
    const int n = 256;
    const int length = 48000;
    const auto taps = SparseTaps (length, 3u, PartitionEdges (SchemeTable::Choose (n, length), n), 300);
    const auto input = RandomSignal (static_cast<std::size_t> (length + 5000), 5u);
    const auto expected = DirectConvolution (input, taps, input.size());
    const auto bound = ErrorBound (taps, input, LargestFft (SchemeTable::Choose (n, length), n));
    auto convolver = MakeMono (TapsToIr (taps, length), n);
    // The first run uses a fresh convolver with host block N. It serves as a second reference
    // besides the oracle.
    const auto reference = Convolve (*convolver, { input }, n)[0];

    // The sizes include 1, primes, N − 1, N and sizes above N, so blocks split partitions at every
    // offset and span several partitions.
    for (const int hostBlock : { 1, 7, 17, 100, n - 1, n, 1000, 4096, 4097 })
    {
        // The same instance is reused, so Reset must clear every piece of state the previous run
        // left.
        convolver->Reset();
        const auto output = Convolve (*convolver, { input }, hostBlock)[0];
        EXPECT_LE (MaxError (output, expected), bound) << hostBlock;

        double worst = 0.0;
        for (std::size_t i = 0; i < output.size(); ++i)
            worst = std::max (worst, static_cast<double> (std::abs (output[i] - reference[i])));
        EXPECT_LE (worst, bound) << hostBlock;
    }
}

TEST (Convolver, AnImpulseAtSampleDComesOutDelayedByExactlyD)
{
    // N = 32, L = 96000: a head and tails of k = 4, 16 and 128. Positions inside the head, on both
    // sides of every segment start and deep inside each segment.
    const int n = 32;
    const int length = 96000;
    const auto scheme = SchemeTable::Choose (n, length);
    // Asserting the scheme pins the meaning of the positions below. 288 = 9·32 starts the k = 4
    // tail, 1056 = 288 + 6·4·32 starts k = 16, and 8224 = 1056 + 14·16·32 starts k = 128.
    ASSERT_EQ (Describe (scheme), "1x9 4x6 16x14 128x22");
    auto input = RandomSignal (static_cast<std::size_t> (length + 200), 21u);

    for (const int d :
         { 0, 1, 31, 32, 287, 288, 289, 500, 1055, 1056, 1057, 5000, 8223, 8224, 8225, 50000, 95999 })
    {
        std::vector<float> ir (static_cast<std::size_t> (length), 0.0f);
        ir[static_cast<std::size_t> (d)] = 1.0f;
        auto convolver = MakeMono (ir, n);
        // A host block of 64 covers two partitions per call.
        const auto output = Convolve (*convolver, { input }, 64)[0];

        double worst = 0.0;
        for (std::size_t t = 0; t < output.size(); ++t)
        {
            const double expected =
                t >= static_cast<std::size_t> (d) ? input[t - static_cast<std::size_t> (d)] : 0.0;
            worst = std::max (worst, std::abs (output[t] - expected));
        }

        // An impulse of exactly 1 leaves only FFT rounding, so the tolerance is absolute rather
        // than scaled by the IR energy.
        EXPECT_LT (worst, 1.0e-5) << "d = " << d;
    }
}

TEST (Convolver, RoutesEveryTargetFormatIntoTheRightChannels)
{
    // Short IRs exercise the head alone; the long ones at N = 32 reach tail segments with k = 4 and
    // 16, where channels that read one input share its transforms when their windows allow it.
    const struct
    {
        const char* format;
        // IR channel i reads host channel inputs[i] and adds into host channel outputs[i].
        std::vector<int> inputs, outputs;
        int hostChannels;
        int length = 700;
        int partition = 128;
    } cases[] = {
        { "mono", { 0 }, { 0 }, 1 },
        { "mono on stereo", { 0 }, { 0 }, 2 },
        { "stereo", { 0, 1 }, { 0, 1 }, 2 },
        { "true stereo", { 0, 0, 1, 1 }, { 0, 1, 0, 1 }, 2 },
        { "foa", { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 4 },
        { "quadraphonic", { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 4 },
        { "stereo on three channels", { 0, 1 }, { 0, 1 }, 3 },
        { "true stereo with tails", { 0, 0, 1, 1 }, { 0, 1, 0, 1 }, 2, 9000, 32 },
        { "one input to two outputs with tails", { 0, 0 }, { 0, 1 }, 2, 9000, 32 },
        { "a shared input whose windows come in the wrong order", { 1, 0, 0 }, { 0, 1, 1 }, 2, 9000, 32 },
    };

    for (const auto& c : cases)
    {
        const auto irChannels = c.inputs.size();
        const int samples = c.length + 2300;
        std::vector<Taps> taps;
        std::vector<std::vector<float>> ir;

        for (std::size_t i = 0; i < irChannels; ++i)
        {
            taps.push_back (RandomTaps (c.length, 100u + static_cast<unsigned> (i)));
            ir.push_back (TapsToIr (taps.back(), c.length));
        }

        std::vector<const float*> irPointers;
        for (auto& channel : ir)
            irPointers.push_back (channel.data());

        std::vector<std::vector<float>> host;
        for (int ch = 0; ch < c.hostChannels; ++ch)
            host.push_back (
                RandomSignal (static_cast<std::size_t> (samples), 200u + static_cast<unsigned> (ch)));

        // The requested partition is at or below the host maximum of 128, so the assertion below
        // expects it unchanged.
        Convolver convolver (
            juce::dsp::AudioBlock<const float> (irPointers.data(), irChannels,
                                                static_cast<size_t> (c.length)),
            juce::dsp::ProcessSpec { 48000.0, 128, static_cast<juce::uint32> (c.hostChannels) },
            Convolver::ConvolverSpec { c.inputs, c.outputs, 0, c.partition });
        ASSERT_EQ (convolver.GetPartitionSize(), c.partition);
        // A host block of 100 does not divide 128, so partitions are filled across calls.
        const auto output = Convolve (convolver, host, 100);
        const int fftSize = LargestFft (SchemeTable::Choose (c.partition, c.length), c.partition);

        for (int ch = 0; ch < c.hostChannels; ++ch)
        {
            std::vector<double> expected (static_cast<std::size_t> (samples), 0.0);
            double bound = 0.0;

            for (std::size_t i = 0; i < irChannels; ++i)
            {
                // Each output channel's expected signal is the sum over the IR channels routed to
                // it. The bounds add up in the same way.
                if (c.outputs[i] != ch)
                    continue;

                const auto& source = host[static_cast<std::size_t> (c.inputs[i])];
                const auto part = DirectConvolution (source, taps[i], static_cast<std::size_t> (samples));

                for (int t = 0; t < samples; ++t)
                    expected[static_cast<std::size_t> (t)] += part[static_cast<std::size_t> (t)];

                bound += ErrorBound (taps[i], source, fftSize);
            }

            // No IR writes to this channel, as with channel 1 in "mono on stereo". It must come
            // out exactly zero, so the host signal must not pass through.
            if (bound == 0.0)
            {
                for (const float s : output[static_cast<std::size_t> (ch)])
                    ASSERT_EQ (s, 0.0f) << c.format << ": channel " << ch << " must be silent";
            }
            else
            {
                EXPECT_LE (MaxError (output[static_cast<std::size_t> (ch)], expected), bound)
                    << c.format << " " << ch;
            }
        }
    }
}

TEST (Convolver, ChannelsReadingOneInputShareItsDelayLines)
{
    // True stereo reads each host channel twice; its two extra input histories (8 bytes per IR
    // sample each, head and tail alike) are not kept.
    const int length = 48000;
    std::vector<std::vector<float>> ir;
    std::vector<const float*> pointers;
    for (unsigned ch = 0; ch < 4; ++ch)
        ir.push_back (RandomSignal (length, 300u + ch));
    for (auto& channel : ir)
        pointers.push_back (channel.data());

    const juce::dsp::AudioBlock<const float> block (pointers.data(), 4, static_cast<size_t> (length));
    const juce::dsp::ProcessSpec processSpec { 48000.0, 64, 4 };
    const Convolver trueStereo (block, processSpec, { { 0, 0, 1, 1 }, { 0, 1, 0, 1 }, 0, {} });
    const Convolver separate (block, processSpec, { { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 0, {} });

    // True stereo's four IR channels read only two host inputs, so two input histories fewer must
    // show up as at least that many bytes saved.
    EXPECT_GE (separate.GetBytes() - trueStereo.GetBytes(), 2u * 8u * static_cast<std::size_t> (length));
}

TEST (Convolver, ResetInMidBlockThenSilenceGivesSilence)
{
    // A length of 100 fits inside one partition of 128. A length of 48000 also reaches the tail
    // segments.
    for (const int length : { 100, 48000 })
    {
        auto convolver = MakeMono (RandomSignal (static_cast<std::size_t> (length), 1u), 128);
        Convolve (*convolver, { RandomSignal (static_cast<std::size_t> (length + 1000), 2u) }, 77);
        // Reset comes after a run of 77-sample blocks, so it lands partway through a partition.
        convolver->Reset();
        const auto output = Convolve (
            *convolver, { std::vector<float> (static_cast<std::size_t> (length + 5000), 0.0f) }, 77)[0];

        // Exact zeros are required: any history or pending overlap kept past Reset would leak into
        // the silent input.
        for (const float s : output)
            ASSERT_EQ (s, 0.0f) << length;
    }
}

} // namespace
