#include "convolution/RadixTwoFft.h"

#include "convolution/PowerOfTwo.h"
#include "convolution/SpectrumMath.h"

#include <cmath>
#include <vector>

namespace vessas
{

namespace
{
// For every group size M = 2^m the M / 2 twiddles e^(-2 pi i l / M) sit contiguously at complex
// index M / 2, so a stage reads its twiddles with unit stride whatever the transform size.
const float* Twiddles() noexcept
{
    static const std::vector<float> table = []
    {
        std::vector<float> t (static_cast<std::size_t> (RadixTwoFft::MaxSize) * 2, 0.0f);

        for (int half = 1; half < RadixTwoFft::MaxSize; half *= 2)
        {
            const double step = -3.14159265358979323846 / half;

            for (int l = 0; l < half; ++l)
            {
                t[static_cast<std::size_t> (2 * (half + l))] = static_cast<float> (std::cos (step * l));
                t[static_cast<std::size_t> (2 * (half + l) + 1)] = static_cast<float> (std::sin (step * l));
            }
        }

        return t;
    }();

    return table.data();
}

// The last two forward stages (groups of 4 and 2) have trivial twiddles 1 and -i; doing them
// together per group of 4 avoids two passes of one- and two-iteration loops.
void ForwardLastTwoStages (float* __restrict x, int size) noexcept
{
    for (int g = 0; g < size; g += 4)
    {
        float* v = x + 2 * g;
        // Group of 4: l = 0 (twiddle 1), l = 1 (twiddle -i).
        const float a0r = v[0] + v[4], a0i = v[1] + v[5];
        const float b0r = v[0] - v[4], b0i = v[1] - v[5];
        const float a1r = v[2] + v[6], a1i = v[3] + v[7];
        const float d1r = v[2] - v[6], d1i = v[3] - v[7];
        const float b1r = d1i, b1i = -d1r;
        // Groups of 2 on (a0, a1) and (b0, b1).
        v[0] = a0r + a1r;
        v[1] = a0i + a1i;
        v[2] = a0r - a1r;
        v[3] = a0i - a1i;
        v[4] = b0r + b1r;
        v[5] = b0i + b1i;
        v[6] = b0r - b1r;
        v[7] = b0i - b1i;
    }
}

void InverseFirstTwoStages (float* __restrict x, int size) noexcept
{
    for (int g = 0; g < size; g += 4)
    {
        float* v = x + 2 * g;
        // Groups of 2 (twiddle 1), halving.
        const float a0r = 0.5f * (v[0] + v[2]), a0i = 0.5f * (v[1] + v[3]);
        const float a1r = 0.5f * (v[0] - v[2]), a1i = 0.5f * (v[1] - v[3]);
        const float b0r = 0.5f * (v[4] + v[6]), b0i = 0.5f * (v[5] + v[7]);
        const float b1r = 0.5f * (v[4] - v[6]), b1i = 0.5f * (v[5] - v[7]);
        // Group of 4: l = 0 with twiddle 1, l = 1 with twiddle +i (u = i * b1).
        const float ur = -b1i, ui = b1r;
        v[0] = 0.5f * (a0r + b0r);
        v[1] = 0.5f * (a0i + b0i);
        v[4] = 0.5f * (a0r - b0r);
        v[5] = 0.5f * (a0i - b0i);
        v[2] = 0.5f * (a1r + ur);
        v[3] = 0.5f * (a1i + ui);
        v[6] = 0.5f * (a1r - ur);
        v[7] = 0.5f * (a1i - ui);
    }
}

} // namespace

void RadixTwoFft::Prepare()
{
    Twiddles();
    SpectrumMath::IsVectorised(); // picks the kernels now, off the audio thread
}

void RadixTwoFft::ForwardStage (float* data, int size, int stage, int lBegin, int lEnd) noexcept
{
    const int groupSize = size >> stage;
    const int half = groupSize / 2;
    const float* w = Twiddles() + 2 * half;

    for (int g = 0; g < size; g += groupSize)
        SpectrumMath::ForwardButterflies (data + 2 * g, data + 2 * (g + half), w, lBegin, lEnd);
}

void RadixTwoFft::InverseStage (float* data, int size, int stage, int lBegin, int lEnd) noexcept
{
    const int groupSize = size >> stage;
    const int half = groupSize / 2;
    const float* w = Twiddles() + 2 * half;

    for (int g = 0; g < size; g += groupSize)
        SpectrumMath::InverseButterflies (data + 2 * g, data + 2 * (g + half), w, lBegin, lEnd);
}

void RadixTwoFft::Forward (float* data, int size) noexcept
{
    const int order = CeilLog2 (size);

    if (order == 0)
        return;

    if (order == 1)
    {
        ForwardStage (data, size, 0, 0, 1);
        return;
    }

    for (int stage = 0; stage < order - 2; ++stage)
        ForwardStage (data, size, stage, 0, (size >> stage) / 2);

    ForwardLastTwoStages (data, size);
}

void RadixTwoFft::Inverse (float* data, int size) noexcept
{
    const int order = CeilLog2 (size);

    if (order == 0)
        return;

    if (order == 1)
    {
        InverseStage (data, size, 0, 0, 1);
        return;
    }

    InverseFirstTwoStages (data, size);

    for (int stage = order - 3; stage >= 0; --stage)
        InverseStage (data, size, stage, 0, (size >> stage) / 2);
}

} // namespace vessas
