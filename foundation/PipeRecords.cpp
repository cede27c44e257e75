/*
 * Frames records as type byte, two-byte little-endian length and payload, writes each whole
 * despite short writes, and splits a stream back into records; the reader keeps an unfinished tail
 * between calls and, after one oversized header, stays broken.
 */
#include "foundation/PipeRecords.h"

#include <cerrno>
#include <unistd.h>

namespace PipeRecords
{
namespace
{
constexpr std::size_t headerSize = 3;
} // namespace

std::string Encode (char type, std::string_view payload)
{
    if (payload.size() > maxPayload)
        return {};

    std::string bytes;
    bytes.reserve (headerSize + payload.size());
    bytes.push_back (type);
    // Low byte first: a 300-byte payload gives 0x2c then 0x01.
    bytes.push_back (static_cast<char> (payload.size() & 0xff));
    bytes.push_back (static_cast<char> ((payload.size() >> 8) & 0xff));
    bytes.append (payload);
    return bytes;
}

bool Write (int descriptor, char type, std::string_view payload)
{
    const auto bytes = Encode (type, payload);

    if (bytes.empty())
        return false;

    std::size_t written = 0;

    while (written < bytes.size())
    {
        const auto result = write (descriptor, bytes.data() + written, bytes.size() - written);

        if (result < 0 && errno == EINTR)
            continue;

        // A write of zero bytes counts as failure, so the loop cannot spin.
        if (result <= 0)
            return false;

        written += static_cast<std::size_t> (result);
    }

    return true;
}

bool Reader::Feed (const char* bytes, std::size_t size, std::vector<Record>& records)
{
    if (broken)
        return false;

    pending.append (bytes, size);
    std::size_t start = 0;

    while (pending.size() - start >= headerSize)
    {
        const auto length =
            static_cast<std::size_t> (static_cast<unsigned char> (pending[start + 1]))
            | (static_cast<std::size_t> (static_cast<unsigned char> (pending[start + 2])) << 8);

        if (length > maxPayload)
        {
            broken = true;
            pending.clear();
            return false;
        }

        // An incomplete record waits for the next piece, when its header is read again.
        if (pending.size() - start < headerSize + length)
            break;

        records.push_back ({ pending[start], pending.substr (start + headerSize, length) });
        start += headerSize + length;
    }

    // Only consumed bytes go, so a partial record stays at the front.
    pending.erase (0, start);
    return true;
}
} // namespace PipeRecords
