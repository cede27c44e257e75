#pragma once

namespace vessas
{

/** out += a * b over `count` interleaved complex values. The hot loop of every partitioned
    convolution here; plain code the compiler vectorises. */
inline void MultiplyAccumulate(float* __restrict out, const float* __restrict a, const float* __restrict b,
                               int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float ar = a[2 * i], ai = a[2 * i + 1];
        const float br = b[2 * i], bi = b[2 * i + 1];
        out[2 * i] += ar * br - ai * bi;
        out[2 * i + 1] += ar * bi + ai * br;
    }
}

/** out = a * b + c over `count` interleaved complex values. */
inline void MultiplyAdd(float* __restrict out, const float* __restrict a, const float* __restrict b,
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

/** out = a * b over `count` interleaved complex values. */
inline void Multiply(float* __restrict out, const float* __restrict a, const float* __restrict b,
                     int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float ar = a[2 * i], ai = a[2 * i + 1];
        const float br = b[2 * i], bi = b[2 * i + 1];
        out[2 * i] = ar * br - ai * bi;
        out[2 * i + 1] = ar * bi + ai * br;
    }
}

} // namespace vessas
