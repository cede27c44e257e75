#pragma once

namespace vessas
{

/** Real-input transforms of 2B points carried out by the B-point radix-2 complex FFT
    (RadixTwoFft), for the tail segments.

    A block of 2B real samples is read as B complex values z[m] = x[2m] + i x[2m + 1] (the float
    array as it stands, so packing costs nothing). Its B-point transform Z, in the FFT's
    bit-reversed order, becomes the half spectrum X[0 ... B] of the real block by Split, and a half
    spectrum becomes the B-point transform of the packed real result by Merge; the inverse B-point
    FFT then gives the 2B real samples, interleaved as they were packed.

    Layout of a half spectrum: B complex values at the positions where the FFT leaves Z. Position 0
    holds the two real bins (X[0], X[B]) as (real, imaginary); position 1 holds X[B / 2]; every
    other position holds X[k] for the bin k that the FFT put there. Split and Merge work on pairs of
    positions holding bins k and B - k; in bit-reversed order such pairs mirror each other inside
    each octave [2^j, 2^(j+1)) of positions, so that the pairs of one block of positions lie in one
    block or in its mirror block: work on them can be spread over calls like the FFT's own groups.

    Split and Merge leave out the factors 1/2 of the textbook formulas: Split gives 2 X and Merge
    gives 2 Z', so the IR's half spectra are stored scaled by 1/8 (see Forward) and a product of an
    input and an IR spectrum needs no scaling at all.

    Twiddles come from a table per B built on first use: call Prepare (B) off the audio thread and
    keep its result; after that nothing here allocates, locks or waits. */
class HalfSpectrum
{
public:
    /** Builds (once per size) and returns the twiddles for B, a power of two from 2 to the FFT's
        maximum size. Thread-safe; may allocate. The table lives until the process ends. */
    static const float* Prepare (int b);

    /** Split or Merge `count` pairs: positions aStart + t with bEnd - t, t = 0 ... count - 1, all
        in one octave. Reads `from` and writes `to` (which may be the same array). */
    static void SplitPairs (const float* from, float* to, const float* twiddles, int aStart, int bEnd,
                            int count) noexcept;
    static void MergePairs (const float* from, float* to, const float* twiddles, int aStart, int bEnd,
                            int count) noexcept;

    /** Split or Merge all positions of [0, size), size a power of two: the two single positions
        and every octave below size. size = B does a whole spectrum. */
    static void SplitLowest (const float* from, float* to, const float* twiddles, int size) noexcept;
    static void MergeLowest (const float* from, float* to, const float* twiddles, int size) noexcept;

    /** The IR's half spectrum, scaled for the products: `count` <= 2B real samples in, the rest
        taken as zeros; `spectrum` is an array of B complex values. */
    static void Forward (const float* samples, int count, float* spectrum, int b,
                         const float* twiddles) noexcept;
};

} // namespace vessas
