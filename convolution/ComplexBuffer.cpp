/*
 * Allocates one zeroed, 64-byte-aligned block holding every channel's interleaved complex
 * spectrum, each channel padded to whole 64-byte lines; std::free releases what aligned_alloc
 * gave.
 */
#include "convolution/ComplexBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vessas
{

namespace
{
constexpr std::size_t alignmentBytes = 64;
constexpr std::size_t floatsPerAlignment = alignmentBytes / sizeof (float);
} // namespace

void ComplexBuffer::Free::operator() (float* p) const noexcept
{
    std::free (p);
}

// Stride rounds 2 * size floats up to a multiple of 16: size 257 gives 514, padded to 528.
ComplexBuffer::ComplexBuffer (int channels, int complexSize)
    : numChannels (channels)
    , size (complexSize)
    , stride ((static_cast<std::size_t> (complexSize) * 2 + floatsPerAlignment - 1) / floatsPerAlignment
              * floatsPerAlignment)
{
    // The floor of 64 bytes keeps zero channels or zero size a valid aligned request; every size
    // is already a multiple of 64.
    const auto bytes =
        std::max<std::size_t> (alignmentBytes, stride * sizeof (float) * static_cast<std::size_t> (channels));
    auto* memory = static_cast<float*> (std::aligned_alloc (alignmentBytes, bytes));

    if (memory == nullptr)
        throw std::bad_alloc();

    data.reset (memory);
    Clear();
}

void ComplexBuffer::Clear() noexcept
{
    std::memset (data.get(), 0, stride * sizeof (float) * static_cast<std::size_t> (numChannels));
}

std::size_t ComplexBuffer::GetBytes() const noexcept
{
    return stride * sizeof (float) * static_cast<std::size_t> (numChannels);
}

} // namespace vessas
