/*
 * Supplies the fixed reference partition schemes and fits one to an IR's length. Choose takes the
 * entry from Get whose covered length is nearest the IR. It then lengthens the entry's last pair,
 * or cuts that pair short and appends a long segment, or drops and shortens trailing pairs.
 * Finally it gives the head one more partition.
 */
#include "convolution/SchemeTable.h"

#include <cmath>
#include <cstdlib>

namespace vessas
{

PartitionScheme SchemeTable::Get (int n, int index)
{
    switch (index)
    {
        case 0:
            return { { 1, 2 } };
        case 1:
            return { { 1, 4 } };
        case 2:
            return { { 1, 8 } };
        case 3:
            return { { 1, 16 } };
        case 4:
            if (n <= 128)
                return { { 1, 8 }, { 4, 6 } };
            return { { 1, 32 } };
        case 5:
            return { { 1, 8 }, { 4, 14 } };
        case 6:
            return { { 1, 16 }, { 8, 14 } };
        case 7:
            if (n <= 64)
                return { { 1, 8 }, { 4, 6 }, { 16, 14 } };
            return { { 1, 16 }, { 8, 30 } };
        case 8:
            return { { 1, 8 }, { 4, 14 }, { 32, 14 } };
        case 9:
            return { { 1, 16 }, { 8, 14 }, { 64, 14 } };
        default:
            if (n <= 32)
                return { { 1, 8 }, { 4, 6 }, { 16, 14 }, { 128, 14 } };
            return { { 1, 16 }, { 8, 14 }, { 64, 30 } };
    }
}

PartitionScheme SchemeTable::Choose (int n, int irLength)
{
    const long long length = irLength;
    // The longest entry stays chosen when no entry is longer than the IR, and the strict less-than
    // below gives a tie to i - 1. Example: for n = 128 and irLength = 5000, entry 5 (8192) is the
    // first longer one. Since 3192 is not below 904, entry 4 (4096) wins.
    int chosen = NumEntries - 1;

    for (int i = 1; i < NumEntries; ++i)
    {
        if (GetLength (n, i) > length)
        {
            chosen = std::llabs (GetLength (n, i) - length) < std::llabs (length - GetLength (n, i - 1))
                         ? i
                         : i - 1;
            break;
        }
    }

    auto scheme = Get (n, chosen);
    const long long r = length - GetLength (n, chosen);
    const auto span = [n] (const std::pair<int, int>& pair)
    {
        return static_cast<long long> (pair.first) * pair.second * n;
    };
    // Quotients in single precision, as the reference schemes were fitted.
    const auto quotient = [n] (long long samples, int k)
    {
        return static_cast<float> (samples) / static_cast<float> (n * k);
    };

    // Example continued: entry 4 is {(1, 8), (4, 6)} and r = 904. No long segment qualifies, so
    // the count grows by ceil (904 / 512) = 2, giving {(1, 9), (4, 8)} after the head's extra
    // partition.
    if (r > 0)
    {
        auto& last = scheme.back();
        const int k = last.first;
        // Where the last pair starts: every tail pair starts at (2k + 1) N once the head has its
        // extra partition; a head-only entry starts at 0.
        const long long lastStart = scheme.size() > 1 ? (2LL * k + 1) * n : 0;
        int longK = 0;
        int longCount = 0;

        for (int candidate = 2 * k;
             scheme.size() > 1 && static_cast<long long> (candidate) * n <= MaxLongBlock; candidate *= 2)
        {
            const int cut = 2 * candidate / k - 2; // the last pair's count that ends at (2k' + 1) N
            const long long start = (2LL * candidate + 1) * n;
            const long long block = static_cast<long long> (candidate) * n;
            const auto count = static_cast<int> ((length - start + block - 1) / block);

            // A later, larger candidate overwrites an earlier match, so the largest qualifying
            // multiplier is kept. It must begin exactly where the shortened last pair ends, and
            // the cut must not lengthen that pair.
            if (cut <= last.second && start == lastStart + static_cast<long long> (cut) * k * n
                && count >= MinLongPartitions)
            {
                longK = candidate;
                longCount = count;
            }
        }

        if (longK > 0)
        {
            last.second = 2 * longK / k - 2;
            scheme.emplace_back (longK, longCount);
        }
        else
        {
            last.second += static_cast<int> (std::ceil (quotient (r, k)));
        }
    }
    else
    {
        long long x = -r;

        // Whole trailing pairs whose span fits in the excess x are dropped. Example: irLength =
        // 3500 with n = 128 keeps (4, 6), since 596 < 3072, and cuts its count by floor (596 /
        // 512) = 1.
        if (x >= span (scheme.back()))
        {
            x -= span (scheme.back());
            scheme.pop_back();

            while (scheme.size() > 1 && x >= span (scheme.back()))
            {
                x -= span (scheme.back());
                scheme.pop_back();
            }
        }

        auto& last = scheme.back();
        // Flooring keeps the scheme at least as long as the IR, because it removes only whole
        // partitions that lie entirely past the IR's end.
        last.second -= static_cast<int> (std::floor (quotient (x, last.first)));
    }

    scheme.front().second += 1;
    return scheme;
}

} // namespace vessas
