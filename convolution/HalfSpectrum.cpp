/*
 * Builds the twiddle tables and carries out the pairwise Split and Merge steps and the IR's
 * forward half-spectrum transform. Prepare builds and caches one table per size under a mutex, and
 * the pair routines only read that table. SplitLowest and MergeLowest handle positions 0 and 1 by
 * hand, then walk every octave below a size. Forward chains the complex FFT, SplitLowest and the
 * IR scaling.
 */
#include "convolution/HalfSpectrum.h"

#include "convolution/PowerOfTwo.h"
#include "convolution/RadixTwoFft.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace vessas
{

namespace
{

// Reverses the low `order` bits: with order 3, index 1 (001) becomes 4 (100).
int BitReverse (int index, int order) noexcept
{
    int reversed = 0;

    for (int bit = 0; bit < order; ++bit)
        reversed |= ((index >> bit) & 1) << (order - 1 - bit);

    return reversed;
}
} // namespace

const float* HalfSpectrum::Prepare (int b)
{
    static std::mutex lock;
    // Never destroyed: convolvers may outlive static destruction at exit.
    static auto& tables = *new std::map<int, std::vector<float>>();
    RadixTwoFft::Prepare();

    const std::lock_guard<std::mutex> guard (lock);
    // operator[] inserts an empty vector on first use, and an empty vector marks a table not yet
    // built. Map nodes never move, so the returned pointer stays valid after other sizes are
    // added.
    auto& table = tables[b];

    if (table.empty())
    {
        // Position p holds bin k = bitrev (p); its pair's twiddle is e^(-i pi k / B).
        const int order = CeilLog2 (b);
        std::vector<float> made (static_cast<std::size_t> (2 * b));

        for (int p = 0; p < b; ++p)
        {
            // For b = 8 (order 3), position 1 holds bin 4, so its angle is -pi/2 and its twiddle
            // is (0, -1).
            const double angle = -3.14159265358979323846 * BitReverse (p, order) / b;
            made[static_cast<std::size_t> (2 * p)] = static_cast<float> (std::cos (angle));
            made[static_cast<std::size_t> (2 * p + 1)] = static_cast<float> (std::sin (angle));
        }

        table = std::move (made);
    }

    return table.data();
}

void HalfSpectrum::SplitPairs (const float* from, float* to, const float* twiddles, int aStart, int bEnd,
                               int count) noexcept
{
    for (int t = 0; t < count; ++t)
    {
        const int a = 2 * (aStart + t);
        const int b = 2 * (bEnd - t);
        // All four inputs are read before any write, which is what lets `to` be the same array as
        // `from`.
        const float zr = from[a], zi = from[a + 1];
        const float mr = from[b], mi = from[b + 1];
        // E = Zk + conj Zm (twice the even samples' bin), O = -i (Zk - conj Zm) (twice the odd ones').
        const float er = zr + mr, ei = zi - mi;
        const float orr = zi + mi, oi = mr - zr;
        const float wr = twiddles[a], wi = twiddles[a + 1];
        const float tr = orr * wr - oi * wi, ti = orr * wi + oi * wr;
        // Bin k gets E + wO; its mirror bin B - k gets conj (E - wO), stored as (er - tr, ti -
        // ei).
        to[a] = er + tr;
        to[a + 1] = ei + ti;
        to[b] = er - tr;
        to[b + 1] = ti - ei;
    }
}

void HalfSpectrum::MergePairs (const float* from, float* to, const float* twiddles, int aStart, int bEnd,
                               int count) noexcept
{
    for (int t = 0; t < count; ++t)
    {
        const int a = 2 * (aStart + t);
        const int b = 2 * (bEnd - t);
        const float yr = from[a], yi = from[a + 1];
        const float mr = from[b], mi = from[b + 1];
        // E = Yk + conj Ym, D = (Yk - conj Ym) conj (w); the packed bin is E + i D.
        const float er = yr + mr, ei = yi - mi;
        const float dr0 = yr - mr, di0 = yi + mi;
        const float wr = twiddles[a], wi = twiddles[a + 1];
        const float dr = dr0 * wr + di0 * wi, di = di0 * wr - dr0 * wi;
        // The mirror position gets conj (E - i D), the conjugate-symmetric partner of E + i D.
        to[a] = er - di;
        to[a + 1] = ei + dr;
        to[b] = er + di;
        to[b + 1] = dr - ei;
    }
}

void HalfSpectrum::SplitLowest (const float* from, float* to, const float* twiddles, int size) noexcept
{
    const float r0 = from[0], i0 = from[1];
    // Position 0 packs Z[0]: twice X[0] = Re + Im goes to the real slot, and twice X[B] = Re - Im
    // goes to the imaginary one.
    to[0] = 2.0f * (r0 + i0);
    to[1] = 2.0f * (r0 - i0);

    if (size < 2)
        return;

    // Bin B / 2 is its own mirror, so its doubled value is just the doubled conjugate of position
    // 1.
    to[2] = 2.0f * from[2];
    to[3] = -2.0f * from[3];

    // For size 8 this handles octave 2 as the single pair (2, 3) and octave 4 as the pairs (4, 7)
    // and (5, 6).
    for (int octave = 2; octave < size; octave *= 2)
        SplitPairs (from, to, twiddles, octave, 2 * octave - 1, octave / 2);
}

void HalfSpectrum::MergeLowest (const float* from, float* to, const float* twiddles, int size) noexcept
{
    const float low = from[0], high = from[1];
    to[0] = low + high;
    to[1] = low - high;

    if (size < 2)
        return;

    to[2] = 2.0f * from[2];
    to[3] = -2.0f * from[3];

    for (int octave = 2; octave < size; octave *= 2)
        MergePairs (from, to, twiddles, octave, 2 * octave - 1, octave / 2);
}

void HalfSpectrum::Forward (const float* samples, int count, float* spectrum, int b,
                            const float* twiddles) noexcept
{
    // The whole 2B-float array is zeroed first, so samples past count read as zero padding.
    std::memset (spectrum, 0, sizeof (float) * 2 * static_cast<std::size_t> (b));
    std::memcpy (spectrum, samples, sizeof (float) * static_cast<std::size_t> (count));
    RadixTwoFft::Forward (spectrum, b);
    SplitLowest (spectrum, spectrum, twiddles, b);

    for (int i = 0; i < 2 * b; ++i)
        spectrum[i] *= 0.125f;
}

} // namespace vessas
