#pragma once

namespace vessas
{

/** The hot loops of every partitioned convolution here, on interleaved complex spectra.

    Each has a portable version and, on processors with AVX2 and FMA, a vectorised one chosen once
    at start-up; both compute the same products, so results agree up to rounding. None allocates,
    locks or waits. */
class SpectrumMath
{
public:
    /** out = a * b + c over `count` complex values. */
    static void MultiplyAdd (float* out, const float* a, const float* b, const float* c, int count) noexcept;

    /** out (+)= sum over t < terms of a[t] * b[t], over `count` complex values. With `accumulate`
        false, out is overwritten. Works in tiles so the running sum stays in registers while the
        terms stream past. */
    static void SumOfProducts (float* out, const float* const* a, const float* const* b, int terms, int count,
                               bool accumulate) noexcept;

    /** Radix-2 butterflies of one group for offsets [lBegin, lEnd): x is the group's first half,
        y = x + half its second half, w the group's twiddles e^(-2 pi i l / M).
        Forward (decimation in frequency): x' = x + y, y' = (x - y) w.
        Inverse (decimation in time, halving): u = y conj(w), x' = (x + u) / 2, y' = (x - u) / 2. */
    static void ForwardButterflies (float* x, float* y, const float* w, int lBegin, int lEnd) noexcept;
    static void InverseButterflies (float* x, float* y, const float* w, int lBegin, int lEnd) noexcept;

    /** True when the vectorised versions are in use. */
    static bool IsVectorised() noexcept;
};

} // namespace vessas
