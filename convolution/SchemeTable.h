#pragma once

#include <utility>
#include <vector>

namespace vessas
{

/** How an IR is cut: an ordered list of (k, c) pairs, each c partitions of block size k * N. The
    first pair (k = 1) is the zero-latency head, the others are tail segments. */
using PartitionScheme = std::vector<std::pair<int, int>>;

/** The fixed reference schemes for partition sizes N = 32 ... 2048 and IR lengths N * 2^(i + 1),
    i = 0 ... 10, and the rule that fits one of them to any IR length.

    Every reference scheme covers its length exactly; when it has a tail, the head's count is 2k of
    the first tail pair and each middle pair's count is 2k(next) / k - 2, so that (once the head
    gets its extra partition) every tail segment starts at IR position (2k + 1) * N.

    Choose allocates (it returns a copy) and runs only while a convolver is built. */
class SchemeTable
{
public:
    static constexpr int NumEntries = 11;
    static constexpr int MinPartitionSize = 32;
    static constexpr int MaxPartitionSize = 2048;

    /** Reference entry i for partition size n (a power of two in 32 ... 2048). */
    static PartitionScheme Get (int n, int index);
    static long long GetLength (int n, int index) noexcept
    {
        return static_cast<long long> (n) << (index + 1);
    }

    /** The scheme for an IR of irLength >= 1 samples: the nearest reference entry (a tie goes to the
        shorter one), its last pairs trimmed or extended to fit, and one more head partition.

        An IR much longer than the longest entry does not get more and more partitions of the last
        size, whose products would stream the whole tail's spectra through memory every few
        milliseconds: the last pair is cut short where a segment of the largest multiplier k' that
        still leaves at least MinLongPartitions partitions of at most MaxLongBlock samples can start
        (at (2k' + 1) N, as every segment does), and that segment takes the rest. */
    static PartitionScheme Choose (int n, int irLength);

    static constexpr int MaxLongBlock = 16384;
    /** Enough partitions that the long segment's three work buffers of 8 bytes per block sample stay
        a small part of its 16 bytes of spectra per IR sample. */
    static constexpr int MinLongPartitions = 24;
};

} // namespace vessas
