/*
 * Checks OfflineConvolver against a direct double-precision convolution, and checks its
 * cancellation and empty-filter behaviour. Convolve takes a signal pointer, its length and a
 * half-open range [begin, end) of the full linear result, and returns end − begin samples. Past
 * the full result's x + h − 1 samples the expected output is zero. For example, the case {20000,
 * 9000, 28000, 30000} has a full result 28999 long, so its last 1001 samples must be zero.
 */
#include "capture/OfflineConvolver.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

using vessas::OfflineConvolver;

namespace
{
// Uniform noise on [-1, 1) from a fixed seed, so equal lengths and seeds always give the same
// signal.
std::vector<float> Noise (size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> x (length);
    for (auto& sample : x)
        sample = uniform (random);
    return x;
}

// A plain O(N·M) sum in double precision serves as the reference.
std::vector<double> Direct (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size() + h.size() - 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < h.size(); ++j)
            y[i + j] += static_cast<double> (x[i]) * h[j];
    return y;
}
} // namespace

TEST (OfflineConvolver, MatchesDirectConvolutionOverAnyStretchOfTheResult)
{
    struct Case
    {
        size_t signal, filter, begin, end;
    };
    // One partition and many; ranges from the start, in the middle, across and past the end.
    const Case cases[] = {
        { 1000, 100, 0, 1099 },
        { 300, 1000, 0, 1299 },
        { 20000, 9000, 0, 28999 },
        { 20000, 9000, 8999, 20000 },
        { 20000, 9000, 15000, 15001 },
        { 5000, 12000, 16000, 17500 },
        { 7, 3, 0, 9 },
        { 20000, 9000, 28000, 30000 },
    };

    // The direct reference is the slow part, under the sanitizers most of all: one per pair of lengths.
    std::map<std::pair<size_t, size_t>, std::vector<double>> references;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "signal " << c.signal << ", filter " << c.filter << ", ["
                                         << c.begin << ", " << c.end << ")");
        const auto x = Noise (c.signal, 1);
        const auto h = Noise (c.filter, 2);
        // Caching by lengths alone is sound because x and h always use seeds 1 and 2, so cases
        // with the same lengths share identical inputs.
        auto& expected = references[{ c.signal, c.filter }];
        if (expected.empty())
            expected = Direct (x, h);
        const OfflineConvolver convolver (h);
        const auto y = convolver.Convolve (x.data(), x.size(), c.begin, c.end);

        ASSERT_EQ (y.size(), c.end - c.begin);
        double worst = 0.0;
        for (size_t i = c.begin; i < c.end; ++i)
            worst = std::max (worst, std::abs (y[i - c.begin] - (i < expected.size() ? expected[i] : 0.0)));

        // Sums of thousands of products of order one, in single precision.
        EXPECT_LT (worst, 2.0e-3);
    }
}

TEST (OfflineConvolver, GivesNothingWhenCancelledAndRefusesAnEmptyFilter)
{
    const auto x = Noise (50000, 3);
    const OfflineConvolver convolver (Noise (4000, 4));
    // With the flag already set, Convolve must return an empty vector rather than a partial
    // result.
    const std::atomic<bool> cancelled { true };

    EXPECT_TRUE (convolver.Convolve (x.data(), x.size(), 0, 54000, &cancelled).empty());
    EXPECT_THROW (OfflineConvolver (std::vector<float> {}), std::invalid_argument);
}
