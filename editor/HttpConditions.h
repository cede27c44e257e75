#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/** How a server answers a GET for something caches may keep: from the request's validators and
    range (If-None-Match, If-Modified-Since, If-Range, Range) and what is served now, the status,
    the part of the body to send and the headers that describe it.

    A file is known by its size and modification time; its entity tag is made of both, so a file
    rewritten under the same name gets a new tag even within one second. Only one byte range is
    served: a Range naming several, or one that cannot be read, is ignored and the whole file sent,
    as a server may; one that lies wholly past the end answers 416.

    Pure functions of their arguments: any thread. */
class HttpConditions
{
public:
    struct FileStamp
    {
        std::uint64_t size = 0;
        /** Modification time, seconds and nanoseconds since the epoch. */
        std::timespec modified {};
    };

    /** The request's header values, empty when absent. */
    struct Request
    {
        std::string_view ifNoneMatch;
        std::string_view ifModifiedSince;
        std::string_view range;
        std::string_view ifRange;
    };

    struct Plan
    {
        /** 200, 206, 304 or 416. */
        int status = 200;
        /** The bytes to send with 200 or 206. */
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        /** ETag, Last-Modified and, as the status needs, Accept-Ranges and Content-Range. */
        std::vector<std::pair<std::string, std::string>> headers;
    };

    static Plan ForFile (const Request& request, const FileStamp& file);

    /** A strong tag, quoted: "<size>-<modified>" in hexadecimal, the time in nanoseconds. */
    static std::string FileTag (const FileStamp& file);
    /** A strong tag, quoted, that changes with the bytes of `body`. */
    static std::string ContentTag (std::string_view body);

    /** True when an If-None-Match value is "*" or lists `tag`, weak or strong alike. */
    static bool NoneMatchHits (std::string_view ifNoneMatch, std::string_view tag);

    /** An HTTP-date in its preferred form, "Sun, 06 Nov 1994 08:49:37 GMT". */
    static std::string FormatDate (std::time_t seconds);
    /** Any of the three HTTP-date forms; nothing when it is none of them. */
    static std::optional<std::time_t> ParseDate (std::string_view text);

    struct ByteRange
    {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    /** What a Range value asks of a body of `size` bytes. */
    struct RangeRequest
    {
        enum class Kind
        {
            /** Malformed, not in bytes, or several ranges: send the whole body. */
            ignored,
            satisfiable,
            unsatisfiable
        };

        Kind kind = Kind::ignored;
        ByteRange range;
    };

    static RangeRequest ParseRange (std::string_view range, std::uint64_t size);
};
