#pragma once

namespace vessas
{

/** The smallest n with 2^n >= size (0 for sizes up to 1): the order of the transform that holds it. */
constexpr int CeilLog2 (int size) noexcept
{
    int order = 0;

    while ((1 << order) < size)
        ++order;

    return order;
}

/** The largest n with 2^n <= value (0 for values up to 1). */
constexpr int FloorLog2 (int value) noexcept
{
    int order = 0;

    while ((2 << order) <= value)
        ++order;

    return order;
}

static_assert (CeilLog2 (1) == 0 && CeilLog2 (2) == 1 && CeilLog2 (3) == 2 && CeilLog2 (1024) == 10);
static_assert (FloorLog2 (1) == 0 && FloorLog2 (3) == 1 && FloorLog2 (1024) == 10 && FloorLog2 (1023) == 9);

} // namespace vessas
