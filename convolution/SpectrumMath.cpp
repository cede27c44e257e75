/*
 * Implements the complex spectrum kernels twice: as portable loops, and as AVX2/FMA loops that
 * hold four complex values per 256-bit register. Each public call goes through a table of function
 * pointers filled once. The table starts with the portable versions and switches all four to the
 * vectorised ones only on x86 builds whose processor reports both AVX2 and FMA. Each vectorised
 * kernel handles whole groups of four or sixteen values and hands any remainder to its portable
 * counterpart, so counts need not be multiples of the vector width.
 */
#include "convolution/SpectrumMath.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VESSAS_HAS_X86 1
#endif

namespace vessas
{

namespace
{
constexpr int tile = 16; // complex values summed in registers at once

// ---- Portable versions --------------------------------------------------------------------------

void MultiplyAddPortable (float* __restrict out, const float* __restrict a, const float* __restrict b,
                          const float* __restrict c, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float ar = a[2 * i], ai = a[2 * i + 1];
        const float br = b[2 * i], bi = b[2 * i + 1];
        out[2 * i] = c[2 * i] + ar * br - ai * bi;
        out[2 * i + 1] = c[2 * i + 1] + ar * bi + ai * br;
    }
}

void SumOfProductsPortable (float* __restrict out, const float* const* a, const float* const* b, int terms,
                            int count, bool accumulate) noexcept
{
    for (int start = 0; start < count; start += tile)
    {
        const int n = count - start < tile ? count - start : tile;
        // Holds one tile of running sums. The last tile may be shorter than 16; for example, count
        // = 40 leaves a final tile of 8.
        float sum[2 * tile];

        // With accumulate false the sums start at zero, so out is overwritten and its prior
        // contents are never read.
        for (int i = 0; i < 2 * n; ++i)
            sum[i] = accumulate ? out[2 * start + i] : 0.0f;

        for (int t = 0; t < terms; ++t)
        {
            const float* __restrict x = a[t] + 2 * start;
            const float* __restrict h = b[t] + 2 * start;

            for (int i = 0; i < n; ++i)
            {
                sum[2 * i] += x[2 * i] * h[2 * i] - x[2 * i + 1] * h[2 * i + 1];
                sum[2 * i + 1] += x[2 * i] * h[2 * i + 1] + x[2 * i + 1] * h[2 * i];
            }
        }

        for (int i = 0; i < 2 * n; ++i)
            out[2 * start + i] = sum[i];
    }
}

void ForwardPortable (float* __restrict x, float* __restrict y, const float* __restrict w, int lBegin,
                      int lEnd) noexcept
{
    for (int l = lBegin; l < lEnd; ++l)
    {
        const float ar = x[2 * l], ai = x[2 * l + 1];
        const float br = y[2 * l], bi = y[2 * l + 1];
        const float dr = ar - br, di = ai - bi;
        const float wr = w[2 * l], wi = w[2 * l + 1];
        x[2 * l] = ar + br;
        x[2 * l + 1] = ai + bi;
        // Multiplies (x - y) by w, written out as a complex product.
        y[2 * l] = dr * wr - di * wi;
        y[2 * l + 1] = dr * wi + di * wr;
    }
}

void InversePortable (float* __restrict x, float* __restrict y, const float* __restrict w, int lBegin,
                      int lEnd) noexcept
{
    for (int l = lBegin; l < lEnd; ++l)
    {
        // Negating the twiddle's imaginary part multiplies y by conj (w), the inverse rotation.
        const float wr = w[2 * l], wi = -w[2 * l + 1];
        const float br = y[2 * l], bi = y[2 * l + 1];
        const float ur = br * wr - bi * wi, ui = br * wi + bi * wr;
        const float ar = x[2 * l], ai = x[2 * l + 1];
        x[2 * l] = 0.5f * (ar + ur);
        x[2 * l + 1] = 0.5f * (ai + ui);
        y[2 * l] = 0.5f * (ar - ur);
        y[2 * l + 1] = 0.5f * (ai - ui);
    }
}

#if VESSAS_HAS_X86
// ---- AVX2 / FMA versions: four complex values per register --------------------------------------

// (a * b) for four interleaved complex values.
__attribute__ ((target ("avx2,fma"))) inline __m256 ComplexMultiply (__m256 a, __m256 b) noexcept
{
    // Worked lanes: re = (ar, ar), im = (ai, ai), swapped = (bi, br). Fmaddsub subtracts in even
    // lanes and adds in odd ones, giving (ar br - ai bi, ar bi + ai br).
    const __m256 re = _mm256_moveldup_ps (a);
    const __m256 im = _mm256_movehdup_ps (a);
    const __m256 swapped = _mm256_permute_ps (b, 0xB1);
    return _mm256_fmaddsub_ps (re, b, _mm256_mul_ps (im, swapped));
}

// (a * conj (b)).
__attribute__ ((target ("avx2,fma"))) inline __m256 ComplexMultiplyConjugate (__m256 a, __m256 b) noexcept
{
    // Lanes: re = (br, br), im = (bi, bi), swapped = (ai, ar). Fmsubadd adds in even lanes and
    // subtracts in odd ones.
    const __m256 re = _mm256_moveldup_ps (b);
    const __m256 im = _mm256_movehdup_ps (b);
    const __m256 swapped = _mm256_permute_ps (a, 0xB1);
    // a * re - i * a * im: (ar br + ai bi, ai br - ar bi)
    return _mm256_fmsubadd_ps (a, re, _mm256_mul_ps (swapped, im));
}

__attribute__ ((target ("avx2,fma"))) void MultiplyAddAvx (float* out, const float* a, const float* b,
                                                           const float* c, int count) noexcept
{
    int i = 0;

    for (; i + 4 <= count; i += 4)
        _mm256_storeu_ps (out + 2 * i, _mm256_add_ps (_mm256_loadu_ps (c + 2 * i),
                                                      ComplexMultiply (_mm256_loadu_ps (a + 2 * i),
                                                                       _mm256_loadu_ps (b + 2 * i))));

    // Hands the last count % 4 values to the portable loop; with count below 4 it does all of
    // them.
    MultiplyAddPortable (out + 2 * i, a + 2 * i, b + 2 * i, c + 2 * i, count - i);
}

__attribute__ ((target ("avx2,fma"))) void SumOfProductsAvx (float* out, const float* const* a,
                                                             const float* const* b, int terms, int count,
                                                             bool accumulate) noexcept
{
    int start = 0;

    // Each tile's 32 floats stay in s0 ... s3 across all terms, so out is read and written once
    // per tile instead of once per term.
    for (; start + tile <= count; start += tile)
    {
        float* o = out + 2 * start;
        __m256 s0 = accumulate ? _mm256_loadu_ps (o) : _mm256_setzero_ps();
        __m256 s1 = accumulate ? _mm256_loadu_ps (o + 8) : _mm256_setzero_ps();
        __m256 s2 = accumulate ? _mm256_loadu_ps (o + 16) : _mm256_setzero_ps();
        __m256 s3 = accumulate ? _mm256_loadu_ps (o + 24) : _mm256_setzero_ps();

        for (int t = 0; t < terms; ++t)
        {
            const float* x = a[t] + 2 * start;
            const float* h = b[t] + 2 * start;
            s0 = _mm256_add_ps (s0, ComplexMultiply (_mm256_loadu_ps (x), _mm256_loadu_ps (h)));
            s1 = _mm256_add_ps (s1, ComplexMultiply (_mm256_loadu_ps (x + 8), _mm256_loadu_ps (h + 8)));
            s2 = _mm256_add_ps (s2, ComplexMultiply (_mm256_loadu_ps (x + 16), _mm256_loadu_ps (h + 16)));
            s3 = _mm256_add_ps (s3, ComplexMultiply (_mm256_loadu_ps (x + 24), _mm256_loadu_ps (h + 24)));
        }

        _mm256_storeu_ps (o, s0);
        _mm256_storeu_ps (o + 8, s1);
        _mm256_storeu_ps (o + 16, s2);
        _mm256_storeu_ps (o + 24, s3);
    }

    if (start < count)
    {
        // Fixed-size arrays need no allocation; terms beyond 64 are handled in further chunks.
        const float* restA[64];
        const float* restB[64];

        // The short remainder (fewer than one tile) goes through the portable loop in chunks of terms.
        for (int t0 = 0; t0 < terms; t0 += 64)
        {
            const int n = terms - t0 < 64 ? terms - t0 : 64;

            for (int t = 0; t < n; ++t)
            {
                restA[t] = a[t0 + t] + 2 * start;
                restB[t] = b[t0 + t] + 2 * start;
            }

            // Every chunk after the first must add to what earlier chunks wrote, hence accumulate
            // || t0 > 0. Example: 100 terms run as 64, then 36.
            SumOfProductsPortable (out + 2 * start, restA, restB, n, count - start, accumulate || t0 > 0);
        }
    }
}

__attribute__ ((target ("avx2,fma"))) void ForwardAvx (float* x, float* y, const float* w, int lBegin,
                                                       int lEnd) noexcept
{
    int l = lBegin;

    // Example: lBegin = 0, lEnd = 6 does offsets 0 ... 3 here, and ForwardPortable, starting at
    // the updated l, does 4 and 5.
    for (; l + 4 <= lEnd; l += 4)
    {
        const __m256 a = _mm256_loadu_ps (x + 2 * l);
        const __m256 b = _mm256_loadu_ps (y + 2 * l);
        _mm256_storeu_ps (x + 2 * l, _mm256_add_ps (a, b));
        _mm256_storeu_ps (y + 2 * l, ComplexMultiply (_mm256_sub_ps (a, b), _mm256_loadu_ps (w + 2 * l)));
    }

    ForwardPortable (x, y, w, l, lEnd);
}

__attribute__ ((target ("avx2,fma"))) void InverseAvx (float* x, float* y, const float* w, int lBegin,
                                                       int lEnd) noexcept
{
    const __m256 half = _mm256_set1_ps (0.5f);
    int l = lBegin;

    for (; l + 4 <= lEnd; l += 4)
    {
        const __m256 a = _mm256_loadu_ps (x + 2 * l);
        // ComplexMultiplyConjugate gives y conj (w) directly, matching the sign flip of w's
        // imaginary part in InversePortable.
        const __m256 u = ComplexMultiplyConjugate (_mm256_loadu_ps (y + 2 * l), _mm256_loadu_ps (w + 2 * l));
        _mm256_storeu_ps (x + 2 * l, _mm256_mul_ps (half, _mm256_add_ps (a, u)));
        _mm256_storeu_ps (y + 2 * l, _mm256_mul_ps (half, _mm256_sub_ps (a, u)));
    }

    InversePortable (x, y, w, l, lEnd);
}

bool HasAvx2() noexcept
{
    // The static caches the CPU query, and __builtin_cpu_init fills the data that
    // __builtin_cpu_supports reads. FMA is required as well because the kernels use fused
    // multiply-add instructions.
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();
    return has;
}
#else
bool HasAvx2() noexcept
{
    return false;
}
#endif

struct Kernels
{
    // These defaults are the portable kernels, which stay in use on non-x86 builds and on
    // processors lacking AVX2 or FMA.
    decltype (&MultiplyAddPortable) multiplyAdd = MultiplyAddPortable;
    decltype (&SumOfProductsPortable) sumOfProducts = SumOfProductsPortable;
    decltype (&ForwardPortable) forward = ForwardPortable;
    decltype (&InversePortable) inverse = InversePortable;
};

// Chosen on first use, which is in a convolver's constructor, never first on an audio thread.
const Kernels& GetKernels() noexcept
{
    // The language initialises a function-local static once and thread-safely, so later calls only
    // read the pointers.
    static const Kernels kernels = []
    {
        Kernels k;
#if VESSAS_HAS_X86
        if (HasAvx2())
        {
            k.multiplyAdd = MultiplyAddAvx;
            k.sumOfProducts = SumOfProductsAvx;
            k.forward = ForwardAvx;
            k.inverse = InverseAvx;
        }
#endif
        return k;
    }();
    return kernels;
}
} // namespace

void SpectrumMath::MultiplyAdd (float* out, const float* a, const float* b, const float* c,
                                int count) noexcept
{
    GetKernels().multiplyAdd (out, a, b, c, count);
}

void SpectrumMath::SumOfProducts (float* out, const float* const* a, const float* const* b, int terms,
                                  int count, bool accumulate) noexcept
{
    GetKernels().sumOfProducts (out, a, b, terms, count, accumulate);
}

void SpectrumMath::ForwardButterflies (float* x, float* y, const float* w, int lBegin, int lEnd) noexcept
{
    GetKernels().forward (x, y, w, lBegin, lEnd);
}

void SpectrumMath::InverseButterflies (float* x, float* y, const float* w, int lBegin, int lEnd) noexcept
{
    GetKernels().inverse (x, y, w, lBegin, lEnd);
}

bool SpectrumMath::IsVectorised() noexcept
{
    // All four pointers are switched together, so comparing one of them is enough.
    return GetKernels().forward != ForwardPortable;
}

} // namespace vessas
