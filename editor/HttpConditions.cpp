/*
 * Decides a GET's status, byte span and headers from a file's size and modification time and from
 * the request's If-None-Match, If-Modified-Since, If-Range and Range values. ForFile makes the
 * entity tag with FileTag and the Last-Modified text with FormatDate. It then asks NoneMatchHits
 * or ParseDate whether the client's copy is current, and ParseRange which bytes to send. Dates are
 * read by a DateReader cursor over three HTTP-date forms and turned into seconds with timegm, so
 * every time here is UTC. Nothing keeps state between calls.
 */
#include "HttpConditions.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace
{
// Indexed by tm_wday and tm_mon, which count from Sunday and from January as 0; Month returns the
// index of the name it matched.
const std::array<const char*, 7> dayNames { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
const std::array<const char*, 12> monthNames { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// Only space and tab count as whitespace in header values; other control characters stay in the
// text.
bool IsSpace (char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim (std::string_view text)
{
    while (!text.empty() && IsSpace (text.front()))
        text.remove_prefix (1);

    while (!text.empty() && IsSpace (text.back()))
        text.remove_suffix (1);

    return text;
}

// ASCII-only lowering, independent of the C locale, which is enough for the unit name in a Range
// value.
char Lower (char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase (std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(),
                          [] (char x, char y) { return Lower (x) == Lower (y); });
}

/** The tag between its quotes, without a weakness mark. */
std::string_view Opaque (std::string_view tag)
{
    // The server's tag goes through this, and NoneMatchHits strips each listed tag the same way,
    // so W/"x" and "x" compare equal; text without quotes at both ends is returned as it stands.
    if (tag.size() >= 2 && tag[0] == 'W' && tag[1] == '/')
        tag.remove_prefix (2);

    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
        return tag.substr (1, tag.size() - 2);

    return tag;
}

/** Reads the digits at the start of `text`, saturating far beyond any file size. */
std::optional<std::uint64_t> Digits (std::string_view& text)
{
    constexpr std::uint64_t saturated = std::uint64_t { 1 } << 62;
    std::uint64_t value = 0;
    std::size_t used = 0;

    while (used < text.size() && text[used] >= '0' && text[used] <= '9')
    {
        value = std::min (saturated, value * 10 + static_cast<std::uint64_t> (text[used] - '0'));
        ++used;
    }

    // With no digit at the start nothing is consumed and nothing is returned, so the caller
    // rejects "bytes=-" or "bytes=x-".
    if (used == 0)
        return std::nullopt;

    text.remove_prefix (used);
    return value;
}

/** A cursor over a date: each step consumes what it reads, or fails and leaves the date unread. */
class DateReader
{
public:
    explicit DateReader (std::string_view date)
        : text (date)
    {
    }

    // Case-sensitive and all-or-nothing: "GMT" does not match "gmt", and a partial match consumes
    // nothing.
    bool Literal (std::string_view expected)
    {
        if (text.substr (0, expected.size()) != expected)
            return false;

        text.remove_prefix (expected.size());
        return true;
    }

    /** Exactly `count` digits, or with `padded` a space before a shorter number. */
    std::optional<int> Number (std::size_t count, bool padded = false)
    {
        // Only asctime's day uses padding: " 6" reads as 6 by consuming the space and one digit,
        // while "06" and "16" still read two digits.
        if (padded && !text.empty() && text.front() == ' ')
        {
            text.remove_prefix (1);
            --count;
        }

        if (text.size() < count)
            return std::nullopt;

        int value = 0;

        for (std::size_t i = 0; i < count; ++i)
        {
            // A failed read leaves the cursor where it was, because the prefix is removed only
            // after every digit has been checked.
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;

            value = value * 10 + (text[i] - '0');
        }

        text.remove_prefix (count);
        return value;
    }

    std::optional<int> Month()
    {
        // Only the three-letter name is matched, so in "November" this returns 10 and the next
        // step fails on "ember".
        for (std::size_t i = 0; i < monthNames.size(); ++i)
            if (Literal (monthNames[i]))
                return static_cast<int> (i);

        return std::nullopt;
    }

    /** "HH:MM:SS" */
    bool Time (std::tm& out)
    {
        const auto hours = Number (2);
        // Each part is read only when the one before succeeded, so after the first failure the
        // rest stay nullopt and the single check below covers all three.
        const auto minutes = hours && Literal (":") ? Number (2) : std::nullopt;
        const auto seconds = minutes && Literal (":") ? Number (2) : std::nullopt;

        // A value of 60 is allowed for a leap second, and timegm later carries it into the next
        // minute.
        if (!seconds || *hours > 23 || *minutes > 59 || *seconds > 60)
            return false;

        out.tm_hour = *hours;
        out.tm_min = *minutes;
        out.tm_sec = *seconds;
        return true;
    }

    /** Skips a day name, short or long, and says whether one was there. */
    bool DayName()
    {
        // Any run of letters is accepted without checking which day it names; a run shorter than
        // three letters still consumes its letters and reports false.
        std::size_t letters = 0;

        while (letters < text.size()
               && ((text[letters] >= 'A' && text[letters] <= 'Z')
                   || (text[letters] >= 'a' && text[letters] <= 'z')))
            ++letters;

        text.remove_prefix (letters);
        return letters >= 3;
    }

    bool AtEnd() const { return text.empty(); }

private:
    std::string_view text;
};

std::optional<std::time_t> ToTime (std::tm& date, int day)
{
    // Days outside 1..31 fail here without calling timegm.
    if (day < 1 || day > 31)
        return std::nullopt;

    date.tm_mday = day;
    const auto seconds = timegm (&date);

    // timegm moves a 31st of a short month into the next one: such a date was never valid.
    if (seconds == -1 || date.tm_mday != day)
        return std::nullopt;

    return seconds;
}
} // namespace

std::string HttpConditions::FileTag (const FileStamp& file)
{
    // Nanoseconds make two writes within one second differ. Example: size 1000 and a modification
    // time of 2 s 5 ns give 2000000005 ns and the tag "3e8-77359405", quotes included.
    const auto nanoseconds = static_cast<std::uint64_t> (file.modified.tv_sec) * 1000000000u
                             + static_cast<std::uint64_t> (file.modified.tv_nsec);
    char tag[64];
    std::snprintf (tag, sizeof (tag), "\"%llx-%llx\"", static_cast<unsigned long long> (file.size),
                   static_cast<unsigned long long> (nanoseconds));
    return tag;
}

std::string HttpConditions::ContentTag (std::string_view body)
{
    // FNV-1a: stable across runs and builds, so a restarted server keeps its tags.
    std::uint64_t hash = 14695981039346656037ull;

    // Each byte is taken as unsigned before mixing, so the tag does not depend on whether char is
    // signed; the length also goes into the tag, so two bodies share a tag only when their sizes
    // and hashes agree.
    for (const auto c : body)
    {
        hash ^= static_cast<unsigned char> (c);
        hash *= 1099511628211ull;
    }

    char tag[64];
    std::snprintf (tag, sizeof (tag), "\"%zx-%llx\"", body.size(), static_cast<unsigned long long> (hash));
    return tag;
}

bool HttpConditions::NoneMatchHits (std::string_view ifNoneMatch, std::string_view tag)
{
    // Only a value that is exactly * after trimming matches everything; a * inside a list is read
    // as a malformed entry.
    auto list = Trim (ifNoneMatch);

    if (list == "*")
        return true;

    // The match ignores W/ on either side. Example: with tag "abc", the list W/"x", "abc" skips x,
    // then the comma and the space, and then matches.
    const auto wanted = Opaque (tag);

    while (!list.empty())
    {
        if (list.front() == ',' || IsSpace (list.front()))
        {
            list.remove_prefix (1);
            continue;
        }

        auto start = list;

        if (start.substr (0, 2) == "W/")
            start.remove_prefix (2);

        // An entry without an opening quote, or without a closing one, ends the scan with no
        // match, even if a later entry would have matched.
        if (start.empty() || start.front() != '"')
            return false;

        const auto close = start.find ('"', 1);

        if (close == std::string_view::npos)
            return false;

        if (start.substr (1, close - 1) == wanted)
            return true;

        list = start.substr (close + 1);
    }

    return false;
}

std::string HttpConditions::FormatDate (std::time_t seconds)
{
    std::tm date {};
    // gmtime_r rather than gmtime, so concurrent calls do not share the C library's static result.
    gmtime_r (&seconds, &date);
    char text[40];
    // The modulo keeps both name lookups in range whatever the fields hold; %02d pads the day, as
    // the preferred form needs.
    std::snprintf (text, sizeof (text), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                   dayNames[static_cast<std::size_t> (date.tm_wday) % dayNames.size()], date.tm_mday,
                   monthNames[static_cast<std::size_t> (date.tm_mon) % monthNames.size()],
                   date.tm_year + 1900, date.tm_hour, date.tm_min, date.tm_sec);
    return text;
}

std::optional<std::time_t> HttpConditions::ParseDate (std::string_view text)
{
    // Spaces and tabs at either end are ignored; inside the date, every space must be exactly
    // where the form puts it.
    text = Trim (text);
    std::tm date {};

    // "Sun, 06 Nov 1994 08:49:37 GMT" and the obsolete "Sunday, 06-Nov-94 08:49:37 GMT".
    if (DateReader reader (text); reader.DayName() && reader.Literal (", "))
    {
        // The IMF and RFC 850 forms both need a two-digit day, and the separator after it tells
        // them apart: a space for IMF, a dash for RFC 850.
        const auto day = reader.Number (2);

        if (!day)
            return std::nullopt;

        if (reader.Literal (" "))
        {
            const auto month = reader.Month();
            const auto year = month && reader.Literal (" ") ? reader.Number (4) : std::nullopt;

            if (!year || !reader.Literal (" ") || !reader.Time (date) || !reader.Literal (" GMT")
                || !reader.AtEnd())
                return std::nullopt;

            // tm_mon counts from 0 and tm_year from 1900, as timegm expects: "Nov 1994" gives 10
            // and 94.
            date.tm_mon = *month;
            date.tm_year = *year - 1900;
            return ToTime (date, *day);
        }

        if (!reader.Literal ("-"))
            return std::nullopt;

        const auto month = reader.Month();
        const auto year = month && reader.Literal ("-") ? reader.Number (2) : std::nullopt;

        if (!year || !reader.Literal (" ") || !reader.Time (date) || !reader.Literal (" GMT")
            || !reader.AtEnd())
            return std::nullopt;

        date.tm_mon = *month;
        // Two-digit years below 70 are read as 20xx and the rest as 19xx: "05" gives tm_year 105
        // (2005) and "94" gives 94 (1994).
        date.tm_year = *year < 70 ? *year + 100 : *year;
        return ToTime (date, *day);
    }

    // C's asctime: "Sun Nov  6 08:49:37 1994".
    DateReader reader (text);

    // A fresh reader starts again from the first letter, because the attempt above may have
    // consumed the day name; asctime has no comma after it.
    if (!reader.DayName() || !reader.Literal (" "))
        return std::nullopt;

    const auto month = reader.Month();
    // asctime pads a one-digit day with a space, so in "Nov  6" the second space is read as
    // padding.
    const auto day = month && reader.Literal (" ") ? reader.Number (2, true) : std::nullopt;

    if (!day || !reader.Literal (" ") || !reader.Time (date) || !reader.Literal (" "))
        return std::nullopt;

    const auto year = reader.Number (4);

    if (!year || !reader.AtEnd())
        return std::nullopt;

    date.tm_mon = *month;
    date.tm_year = *year - 1900;
    return ToTime (date, *day);
}

HttpConditions::RangeRequest HttpConditions::ParseRange (std::string_view range, std::uint64_t size)
{
    using Kind = RangeRequest::Kind;
    range = Trim (range);
    // The unit is everything before the first =, trimmed and compared without regard to case, so "
    // Bytes =0-9" is accepted and "items=0-9" is ignored.
    const auto equals = range.find ('=');

    if (equals == std::string_view::npos || !EqualsIgnoringCase (Trim (range.substr (0, equals)), "bytes"))
        return {};

    auto spec = Trim (range.substr (equals + 1));

    // A list of ranges is ignored outright rather than served in part, so the whole body goes out
    // with 200.
    if (spec.find (',') != std::string_view::npos)
        return {};

    // Suffix form, the last N bytes: with size 1000, "-200" gives offset 800 and length 200, and
    // "-5000" is cut to the whole body, offset 0 and length 1000; "-0" or an empty body is
    // unsatisfiable.
    if (!spec.empty() && spec.front() == '-')
    {
        spec.remove_prefix (1);
        const auto suffix = Digits (spec);

        if (!suffix || !spec.empty())
            return {};

        if (*suffix == 0 || size == 0)
            return { Kind::unsatisfiable, {} };

        const auto length = std::min (*suffix, size);
        return { Kind::satisfiable, { size - length, length } };
    }

    const auto first = Digits (spec);

    // A start must be followed by a dash: "bytes=5" without one is ignored, not refused.
    if (!first || spec.empty() || spec.front() != '-')
        return {};

    spec.remove_prefix (1);
    std::optional<std::uint64_t> last;

    if (!spec.empty())
    {
        last = Digits (spec);

        // An end before the start makes the range unreadable, so it is ignored rather than
        // answered with 416.
        if (!last || !spec.empty() || *last < *first)
            return {};
    }

    // This check comes before size - 1 is taken below, so with an empty body that subtraction
    // never wraps: any start is unsatisfiable then.
    if (*first >= size)
        return { Kind::unsatisfiable, {} };

    // An open end, or one past the last byte, is cut to the last byte: with size 1000, "500-"
    // gives offset 500 and length 500, and "0-1999" gives offset 0 and length 1000.
    const auto end = std::min (last.value_or (size - 1), size - 1);
    return { Kind::satisfiable, { *first, end - *first + 1 } };
}

HttpConditions::Plan HttpConditions::ForFile (const Request& request, const FileStamp& file)
{
    Plan plan;
    const auto tag = FileTag (file);
    const auto modified = file.modified.tv_sec;
    // These two headers go on every plan, 304 and 416 included.
    plan.headers = { { "ETag", tag }, { "Last-Modified", FormatDate (modified) } };

    // If-None-Match decides alone when present; a date is the weaker validator.
    if (!request.ifNoneMatch.empty())
    {
        if (NoneMatchHits (request.ifNoneMatch, tag))
        {
            plan.status = 304;
            return plan;
        }
    }
    else if (const auto since = ParseDate (request.ifModifiedSince); since && modified <= *since)
    {
        // Compared in whole seconds, since an HTTP-date has no finer part: a file changed later
        // within the same second as the client's date still counts as unchanged.
        plan.status = 304;
        return plan;
    }

    // Accept-Ranges and the length are set only after the 304 returns, so a 304 keeps length 0 and
    // carries no body.
    plan.headers.emplace_back ("Accept-Ranges", "bytes");
    plan.length = file.size;

    if (request.range.empty())
        return plan;

    // A range of another version would not fit what the client holds: the whole file then.
    if (const auto ifRange = Trim (request.ifRange); !ifRange.empty())
    {
        // A value that starts with a quote or W/ is a tag and must equal the strong tag exactly,
        // so a W/ tag never counts as current. Any other value must parse as a date equal to the
        // modification second, and one that parses as neither sends the whole file.
        const bool isTag = ifRange.front() == '"' || ifRange.substr (0, 2) == "W/";
        const bool current = isTag ? ifRange == tag : ParseDate (ifRange) == std::optional (modified);

        if (!current)
            return plan;
    }

    const auto wanted = ParseRange (request.range, file.size);

    switch (wanted.kind)
    {
        case RangeRequest::Kind::ignored:
            break;

        case RangeRequest::Kind::unsatisfiable:
            plan.status = 416;
            plan.length = 0;
            plan.headers.emplace_back ("Content-Range", "bytes */" + std::to_string (file.size));
            break;

        case RangeRequest::Kind::satisfiable:
            plan.status = 206;
            plan.offset = wanted.range.offset;
            plan.length = wanted.range.length;
            // The end is inclusive: offset 800 and length 200 of a 1000-byte file give "bytes
            // 800-999/1000".
            plan.headers.emplace_back ("Content-Range", "bytes " + std::to_string (plan.offset) + "-"
                                                            + std::to_string (plan.offset + plan.length - 1)
                                                            + "/" + std::to_string (file.size));
            break;
    }

    return plan;
}
