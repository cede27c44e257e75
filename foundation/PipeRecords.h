#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/** Short typed messages over a pipe between two processes of ours: a type byte, a two-byte
    little-endian length and at most `maxPayload` bytes. The cap lets the reading side refuse a
    runaway stream instead of growing a buffer without end.

    Plain C++ with no framework, so the web-view program and the plug-in share it. Not
    thread-safe; one writer and one reader per pipe. */
namespace PipeRecords
{
constexpr std::size_t maxPayload = 4096;

struct Record
{
    char type = 0;
    std::string payload;

    bool operator== (const Record& other) const { return type == other.type && payload == other.payload; }
};

/** The bytes of one record; empty when the payload is longer than `maxPayload`. */
std::string Encode (char type, std::string_view payload);

/** Writes one whole record, retrying after interruptions and short writes; false when the
    payload is too long or the pipe fails. */
bool Write (int descriptor, char type, std::string_view payload);

/** Reassembles records from a byte stream delivered in pieces of any size. */
class Reader
{
public:
    /** Appends the complete records in `bytes` (and earlier pieces) to `records`. False, for good,
        once a header announces more than `maxPayload` bytes. */
    bool Feed (const char* bytes, std::size_t size, std::vector<Record>& records);

    bool IsBroken() const noexcept { return broken; }

private:
    std::string pending;
    bool broken = false;
};
} // namespace PipeRecords
