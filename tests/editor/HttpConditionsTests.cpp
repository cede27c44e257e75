/*
 * Tests the HTTP conditional-request helpers: formatting and parsing dates, reading one byte range
 * against a file size, matching If-None-Match lists, making entity tags, and ForFile, which turns
 * the request's validators and a file stamp into a status, a byte span and response headers.
 * Stamp, Req and Headers build the inputs and read the results for the table-driven cases.
 */
#include "editor/HttpConditions.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Kind = HttpConditions::RangeRequest::Kind;

constexpr std::time_t sunday = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT

// Splits the modification time into seconds and nanoseconds, the parts FileTag is made from.
HttpConditions::FileStamp Stamp (std::uint64_t size, std::time_t seconds, long nanoseconds = 0)
{
    HttpConditions::FileStamp stamp;
    stamp.size = size;
    stamp.modified.tv_sec = seconds;
    stamp.modified.tv_nsec = nanoseconds;
    return stamp;
}

// Arguments follow the Request fields in order, If-None-Match, If-Modified-Since, Range, If-Range,
// each empty by default as in the plain case.
HttpConditions::Request Req (std::string_view ifNoneMatch = {}, std::string_view ifModifiedSince = {},
                             std::string_view range = {}, std::string_view ifRange = {})
{
    return { ifNoneMatch, ifModifiedSince, range, ifRange };
}

std::map<std::string, std::string> Headers (const HttpConditions::Plan& plan)
{
    // Copies the header pairs into a map for lookup by name; with a repeated name the map keeps
    // the first.
    return { plan.headers.begin(), plan.headers.end() };
}
} // namespace

TEST (HttpConditions, ReadsAllThreeDateFormsAndRefusesAnythingElse)
{
    // FormatDate writes the fixed-width GMT form, which ParseDate reads back.
    EXPECT_EQ (HttpConditions::FormatDate (sunday), "Sun, 06 Nov 1994 08:49:37 GMT");

    // Three forms are accepted: the preferred one, the one with a full weekday and two-digit year,
    // and the C asctime form with a space-padded day; whitespace around the date is trimmed.
    for (const auto* date : { "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                              "Sun Nov  6 08:49:37 1994", "  Sun, 06 Nov 1994 08:49:37 GMT " })
        EXPECT_EQ (HttpConditions::ParseDate (date), std::optional<std::time_t> (sunday)) << date;

    EXPECT_EQ (HttpConditions::ParseDate ("Thu, 01 Jan 2026 00:00:00 GMT"),
               std::optional<std::time_t> (1767225600));

    // All refused: no zone or a zone other than GMT, a one-digit day in the preferred form, an
    // impossible day or hour, an unknown month, and anything after the date.
    for (const auto* date : { "", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 UTC",
                              "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 31 Feb 1994 08:49:37 GMT",
                              "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Foo 1994 08:49:37 GMT",
                              "Sun, 06 Nov 1994 08:49:37 GMT; length=12", "Sun Nov  6 08:49:37 1994 extra" })
        EXPECT_EQ (HttpConditions::ParseDate (date), std::nullopt) << date;
}

TEST (HttpConditions, ReadsOneByteRangeAndIgnoresWhatItCannotServe)
{
    struct Case
    {
        const char* range;
        std::uint64_t size;
        Kind kind;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // Length is end - start + 1, so 0-99 gives 100; an end past the file, even one too large for
    // 64 bits, is clamped to size - 1, and a suffix -100 takes bytes 900 to 999. A start at or
    // past size, a zero suffix or any range on an empty file is unsatisfiable. The unit's case is
    // ignored and spaces around = are allowed.
    for (const auto& c : std::initializer_list<Case> {
             { "bytes=0-99", 1000, Kind::satisfiable, 0, 100 },
             { "bytes=10-", 1000, Kind::satisfiable, 10, 990 },
             { "bytes=-100", 1000, Kind::satisfiable, 900, 100 },
             { "bytes=-5000", 1000, Kind::satisfiable, 0, 1000 },
             { "bytes=990-5000", 1000, Kind::satisfiable, 990, 10 },
             { "bytes=999-999", 1000, Kind::satisfiable, 999, 1 },
             { "Bytes = 5-9", 1000, Kind::satisfiable, 5, 5 },
             { "bytes=0-99999999999999999999999", 1000, Kind::satisfiable, 0, 1000 },
             { "bytes=1000-", 1000, Kind::unsatisfiable },
             { "bytes=99999999999999999999999-", 1000, Kind::unsatisfiable },
             { "bytes=-0", 1000, Kind::unsatisfiable },
             { "bytes=0-", 0, Kind::unsatisfiable },
             { "bytes=-1", 0, Kind::unsatisfiable },
             // Several ranges, other units, nonsense: the whole body instead.
             { "bytes=0-1,5-9", 1000, Kind::ignored },
             { "items=0-1", 1000, Kind::ignored },
             { "bytes=9-5", 1000, Kind::ignored },
             { "bytes=", 1000, Kind::ignored },
             { "bytes=-", 1000, Kind::ignored },
             { "bytes=a-b", 1000, Kind::ignored },
             { "bytes=1-2x", 1000, Kind::ignored },
             { "0-99", 1000, Kind::ignored },
         })
    {
        // offset and length only mean something for a satisfiable range, so only then are they
        // checked.
        const auto parsed = HttpConditions::ParseRange (c.range, c.size);
        EXPECT_EQ (parsed.kind, c.kind) << c.range;

        if (c.kind == Kind::satisfiable)
        {
            EXPECT_EQ (parsed.range.offset, c.offset) << c.range;
            EXPECT_EQ (parsed.range.length, c.length) << c.range;
        }
    }
}

TEST (HttpConditions, MatchesEntityTagListsWeaklyAndRefusesMalformedOnes)
{
    const std::string tag = "\"3e8-abc\"";

    // The W/ prefix of a list entry is ignored when matching, and * matches any tag, with
    // surrounding spaces.
    for (const auto* list :
         { "\"3e8-abc\"", "W/\"3e8-abc\"", "\"other\", \"3e8-abc\"", "\"x\",W/\"3e8-abc\"", "*", " * " })
        EXPECT_TRUE (HttpConditions::NoneMatchHits (list, tag)) << list;

    // One malformed element fails the whole list, even if the tag comes later; unquoted,
    // unterminated and space-separated tags are malformed.
    for (const auto* list :
         { "", "\"3e8-abd\"", "3e8-abc", "\"3e8-abc", "\"3e8\" \"abc\"", "junk, \"3e8-abc\"" })
        EXPECT_FALSE (HttpConditions::NoneMatchHits (list, tag)) << list;
}

TEST (HttpConditions, TagsChangeWithTheFileAndWithTheBytes)
{
    // The tag is size and modification time in hex: 1000 is 3e8, and 2 s plus 5 ns is 2000000005
    // ns, which is 77359405.
    EXPECT_EQ (HttpConditions::FileTag (Stamp (1000, 2, 5)), "\"3e8-77359405\"");
    // Rewritten within the same second, same size: still another tag.
    EXPECT_NE (HttpConditions::FileTag (Stamp (1000, sunday, 1)),
               HttpConditions::FileTag (Stamp (1000, sunday, 2)));
    // A change of size alone changes the tag as well.
    EXPECT_NE (HttpConditions::FileTag (Stamp (1000, sunday)),
               HttpConditions::FileTag (Stamp (1001, sunday)));

    // Content tags depend only on the bytes: equal text gives an equal tag.
    EXPECT_EQ (HttpConditions::ContentTag ("{\"count\":0}"), HttpConditions::ContentTag ("{\"count\":0}"));
    EXPECT_NE (HttpConditions::ContentTag ("{\"count\":0}"), HttpConditions::ContentTag ("{\"count\":1}"));
    // Even empty content gives a quoted tag.
    EXPECT_EQ (HttpConditions::ContentTag ("").front(), '"');
}

TEST (HttpConditions, AnswersValidatorsAndRangesAsAFileServerDoes)
{
    // The stamp's 123 ns are dropped by the whole-second Last-Modified date, yet a request sending
    // that date still gets 304.
    const auto file = Stamp (1000, sunday, 123);
    const auto tag = HttpConditions::FileTag (file);
    const std::string modified = "Sun, 06 Nov 1994 08:49:37 GMT";
    const std::string earlier = "Sun, 06 Nov 1994 08:49:36 GMT";
    // The cases below only view these strings.
    const std::string weak = "W/" + tag;

    struct Case
    {
        const char* what;
        HttpConditions::Request request;
        int status;
        std::uint64_t offset;
        std::uint64_t length;
        const char* contentRange;
    };

    for (const auto& c : std::initializer_list<Case> {
             { "plain", Req(), 200, 0, 1000, nullptr },
             { "tag matches", Req (tag), 304, 0, 0, nullptr },
             { "weak tag matches", Req (weak), 304, 0, 0, nullptr },
             { "another tag", Req ("\"old\""), 200, 0, 1000, nullptr },
             { "not modified since", Req ({}, modified), 304, 0, 0, nullptr },
             { "modified since", Req ({}, earlier), 200, 0, 1000, nullptr },
             { "a date that is none", Req ({}, "yesterday"), 200, 0, 1000, nullptr },
             // A tag that does not match decides: the date is not looked at.
             { "another tag, old date", Req ("\"old\"", modified), 200, 0, 1000, nullptr },
             { "range", Req ({}, {}, "bytes=100-199"), 206, 100, 100, "bytes 100-199/1000" },
             { "range past the end", Req ({}, {}, "bytes=1000-"), 416, 0, 0, "bytes */1000" },
             { "several ranges", Req ({}, {}, "bytes=0-1,3-4"), 200, 0, 1000, nullptr },
             { "range if the tag", Req ({}, {}, "bytes=-10", tag), 206, 990, 10, "bytes 990-999/1000" },
             { "range if the date", Req ({}, {}, "bytes=-10", modified), 206, 990, 10, "bytes 990-999/1000" },
             { "range if a weak tag", Req ({}, {}, "bytes=-10", weak), 200, 0, 1000, nullptr },
             { "range if another tag", Req ({}, {}, "bytes=-10", "\"old\""), 200, 0, 1000, nullptr },
             { "range if another date", Req ({}, {}, "bytes=-10", earlier), 200, 0, 1000, nullptr },
             { "tag matches, range too", Req (tag, {}, "bytes=0-9"), 304, 0, 0, nullptr },
         })
    {
        // ETag and Last-Modified are in every answer, 304 and 416 included, so at must find them.
        const auto plan = HttpConditions::ForFile (c.request, file);
        const auto headers = Headers (plan);
        EXPECT_EQ (plan.status, c.status) << c.what;
        EXPECT_EQ (headers.at ("ETag"), tag) << c.what;
        EXPECT_EQ (headers.at ("Last-Modified"), modified) << c.what;

        // Body span and Accept-Ranges are checked only where a body is sent, for 200 and 206.
        if (c.status == 200 || c.status == 206)
        {
            EXPECT_EQ (plan.offset, c.offset) << c.what;
            EXPECT_EQ (plan.length, c.length) << c.what;
            EXPECT_EQ (headers.at ("Accept-Ranges"), "bytes") << c.what;
        }

        // Content-Range is expected only for 206 and 416 and must be absent everywhere else.
        if (c.contentRange)
        {
            EXPECT_EQ (headers.at ("Content-Range"), c.contentRange) << c.what;
        }
        else
        {
            EXPECT_EQ (headers.count ("Content-Range"), 0u) << c.what;
        }
    }
}
