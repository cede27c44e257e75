/*
 * Answers HTTP requests for a Catalogue. The PageServer hands each request to a pool of two worker
 * threads, where Answer checks the method, splits the path into segments and sends the request to
 * the search or to one of the file lookups. Each request loads the catalogue pointer atomically
 * once, so a Replace from another thread never switches catalogues partway through an answer.
 * Search results are dumped to JSON and tagged by their bytes so a matching If-None-Match gets
 * 304. File answers carry only a path and leave the sending to the server. The destructor must
 * stop the server before it joins the workers.
 */
#include "CatalogueServer.h"

#include "editor/HttpConditions.h"
#include "foundation/ContainedPath.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <juce_core/juce_core.h>

#include <atomic>

// Asio's post defaults a pointer parameter to 0, which this warning reports at every call site.
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
#include <iterator>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The limit applies to the decoded search text; a longer value makes the whole query a 400.
constexpr std::size_t maximumSearchBytes = 256;
// The largest page times the largest page size, 1000000 × 100 = 100000000, is still well inside
// int.
constexpr int maximumPage = 1000000;

const char* const jsonType = "application/json; charset=utf-8";
const char* const textType = "text/plain; charset=utf-8";

// Ids are folder names and SIGHUP reads the folder again, so a file may change under its address:
// caches keep it a while and then ask again (cheaply, with its tag), never for ever.
const char* const fileCaching = "public, max-age=300, must-revalidate";
// Searches change when the folder is read again; a short while spares a busy cache the repeats.
const char* const searchCaching = "public, max-age=10, must-revalidate";

// Plain-text answer used for every error status.
PageServer::Response Text (int status, std::string text)
{
    return { status, textType, std::move (text) };
}

// Accepts only unsigned decimal digits, so "+3", "-1" and " 2" all fail; leading zeros pass ("007"
// is 7).
std::optional<int> ParseCount (const std::string& text, int minimum, int maximum)
{
    // Seven digits is at most 9999999, so the accumulation below can never overflow int.
    if (text.empty() || text.size() > 7)
        return std::nullopt;

    int value = 0;

    for (const auto c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;

        value = value * 10 + (c - '0');
    }

    // The range is checked after parsing, so "0" fails for a minimum of 1.
    if (value < minimum || value > maximum)
        return std::nullopt;

    return value;
}

// Skips the first character, taken to be the leading '/', and splits the rest on '/'. For example
// "/images/v1/a.jpeg" gives {"images", "v1", "a.jpeg"}, "/" gives {""} and an empty path gives no
// segments.
std::vector<std::string> Segments (const std::string& path)
{
    std::vector<std::string> segments;
    std::size_t start = 1;

    // The `<=` lets a trailing '/' produce a final empty segment, so "/api/vessas/" gives three
    // segments and does not match the search route.
    while (start <= path.size())
    {
        const auto end = path.find ('/', start);
        segments.push_back (path.substr (start, end == std::string::npos ? std::string::npos : end - start));

        if (end == std::string::npos)
            break;

        start = end + 1;
    }

    return segments;
}

/** The name without `extension`, or nothing when it does not end so. */
std::optional<std::string> Stem (const std::string& name, const std::string& extension)
{
    // The match is case-sensitive and the name must be strictly longer than the extension, so
    // "a.JPEG" and ".jpeg" both give nothing.
    if (name.size() <= extension.size()
        || name.compare (name.size() - extension.size(), extension.size(), extension) != 0)
        return std::nullopt;

    return name.substr (0, name.size() - extension.size());
}

/** The server streams the file as the client reads it, so a download costs a small buffer, not
    the file's size, however many clients hold one open. */
PageServer::Response FileAnswer (const std::optional<fs::path>& file, const char* contentType)
{
    // A name that does not resolve gets the same 404 as an unknown route.
    if (!file)
        return Text (404, "Not Found");

    PageServer::Response answer { 200, contentType, {} };
    answer.file = *file;
    // Asks the server to handle the request's conditional headers for this file, not just send it.
    answer.conditional = true;
    answer.headers = { { "Cache-Control", fileCaching } };
    return answer;
}
} // namespace

// These CORS headers go on every answer, errors included, because the page runs on another origin.
CatalogueServer::CatalogueServer (std::shared_ptr<const Catalogue> catalogueToServe, const Settings& settings)
    : catalogue (std::move (catalogueToServe))
    , workers (std::make_unique<boost::asio::thread_pool> (2))
{
    PageServer::Settings serverSettings;
    serverSettings.address = settings.address;
    serverSettings.port = settings.port;
    serverSettings.guarded = false;
    serverSettings.limits.maxConnections = settings.maxConnections;
    serverSettings.limits.maxConnectionsPerPeer = settings.maxConnectionsPerPeer;
    serverSettings.headers = { { "Access-Control-Allow-Origin", "*" },
                               { "Access-Control-Allow-Headers", "Accept, Content-Type" } };

    PageServer::Handlers handlers;
    // Answering reads the catalogue and may build JSON, so it is posted to the pool instead of
    // running in the server's callback.
    handlers.open = [this] (PageServer::Request request, PageServer::Responder respond)
    {
        // Captures this, so the pool has to be joined before the object's members go away; the
        // destructor does that.
        boost::asio::post (*workers, [this, request = std::move (request), respond = std::move (respond)]
                           { Answer (request, respond); });
    };

    server = std::make_unique<PageServer> (std::move (serverSettings), std::move (handlers));
}

CatalogueServer::~CatalogueServer()
{
    // The server first, so no new work is posted; then the workers finish what they hold.
    server.reset();
    workers->join();
}

void CatalogueServer::Replace (std::shared_ptr<const Catalogue> newCatalogue)
{
    // Requests already running keep their own shared_ptr copy, so the old catalogue lives until
    // they finish.
    std::atomic_store (&catalogue, std::move (newCatalogue));
}

std::string CatalogueServer::GetOrigin() const
{
    return server->GetOrigin();
}

int CatalogueServer::GetPort() const noexcept
{
    return server->GetPort();
}

// Splits on '&' and skips empty parts. Keys other than page, pageSize and search are ignored, but
// a known key given twice fails the whole query. For example "page=2&_=123" gives page 2 with
// pageSize 10, while "page=2&page=3" gives nothing.
std::optional<CatalogueServer::Query> CatalogueServer::ParseQuery (const std::string& query)
{
    Query parsed;
    std::set<std::string> seen;
    std::size_t start = 0;

    while (start <= query.size())
    {
        // The last part ends at the string's end. Start then passes size and the loop stops, so an
        // empty query keeps every default.
        const auto end = std::min (query.find ('&', start), query.size());
        const std::string_view part (query.data() + start, end - start);
        start = end + 1;

        if (part.empty())
            continue;

        const auto equals = part.find ('=');
        const auto key = PageServer::PercentDecode (part.substr (0, equals), true);
        // A key with no '=' gets an empty value, so a bare "search" means an empty search and a
        // bare "page" fails ParseCount.
        const auto value = PageServer::PercentDecode (
            equals == std::string_view::npos ? std::string_view {} : part.substr (equals + 1), true);

        // A part that fails to percent-decode rejects the query, whatever its key.
        if (!key || !value)
            return std::nullopt;

        if (*key != "page" && *key != "pageSize" && *key != "search")
            continue; // a cache buster or the like: none of ours

        // The duplicate check comes after the unknown-key filter, so cache-buster keys may repeat
        // freely.
        if (!seen.insert (*key).second)
            return std::nullopt;

        if (*key == "page")
        {
            const auto page = ParseCount (*value, 1, maximumPage);

            if (!page)
                return std::nullopt;

            parsed.page = *page;
        }
        else if (*key == "pageSize")
        {
            const auto size = ParseCount (*value, 1, Catalogue::maximumPageSize);

            if (!size)
                return std::nullopt;

            parsed.pageSize = *size;
        }
        else
        {
            // The decoded text must also be valid UTF-8.
            if (value->size() > maximumSearchBytes
                || !juce::CharPointer_UTF8::isValidString (value->c_str(), static_cast<int> (value->size())))
                return std::nullopt;

            parsed.search = *value;
        }
    }

    return parsed;
}

void CatalogueServer::Answer (const PageServer::Request& request, const PageServer::Responder& respond) const
{
    // The preflight is answered before the method check, because OPTIONS is not a GET.
    if (request.method == "OPTIONS")
    {
        PageServer::Response preflight { 204, {}, {} };
        preflight.headers = { { "Access-Control-Allow-Methods", "GET, OPTIONS" },
                              { "Access-Control-Max-Age", "600" } };
        return respond (std::move (preflight));
    }

    if (request.method != "GET" && request.method != "HEAD")
    {
        auto refusal = Text (405, "Method Not Allowed");
        refusal.headers = { { "Allow", "GET, HEAD, OPTIONS" } };
        return respond (std::move (refusal));
    }

    // The single load for this request; every lookup below uses this copy.
    const auto served = std::atomic_load (&catalogue);
    const auto segments = Segments (request.path);

    // A segment that fails IsPlainName ends the request with 404 before any route is tried.
    for (const auto& segment : segments)
        if (!IsPlainName (segment))
            return respond (Text (404, "Not Found"));

    if (segments == std::vector<std::string> { "api", "vessas" })
    {
        const auto query = ParseQuery (request.query);

        if (!query)
            return respond (Text (400, "Bad Request"));

        // The body is built even when the answer will be 304, because the tag is computed from its
        // bytes.
        auto body = served->Search (query->search, query->page, query->pageSize).dump();
        const auto tag = HttpConditions::ContentTag (body);
        const bool unchanged = HttpConditions::NoneMatchHits (request.GetHeader ("If-None-Match"), tag);
        // A 304 carries no content type and no body, but it still sends the ETag and the caching
        // header.
        PageServer::Response answer { unchanged ? 304 : 200, unchanged ? "" : jsonType,
                                      unchanged ? std::string() : std::move (body) };
        answer.headers = { { "ETag", tag }, { "Cache-Control", searchCaching } };
        return respond (std::move (answer));
    }

    if (segments.size() == 3 && segments[0] == "images")
    {
        // "/images/v1/front.jpeg" asks GetImage("v1", "front"); without ".jpeg" the answer is 404.
        const auto imageId = Stem (segments[2], ".jpeg");
        return respond (
            FileAnswer (imageId ? served->GetImage (segments[1], *imageId) : std::nullopt, "image/jpeg"));
    }

    if (segments.size() == 2 && segments[0] == "profiles")
    {
        const auto userId = Stem (segments[1], ".jpeg");
        return respond (FileAnswer (userId ? served->GetProfile (*userId) : std::nullopt, "image/jpeg"));
    }

    if (segments.size() == 4 && segments[0] == "irs")
    {
        // "/irs/v1/ir2/left.wav" asks GetIrFile("v1", "ir2", "left"); the catalogue decides
        // whether that position exists.
        const auto position = Stem (segments[3], ".wav");
        return respond (FileAnswer (
            position ? served->GetIrFile (segments[1], segments[2], *position) : std::nullopt, "audio/wav"));
    }

    // Every other path, including a known prefix with the wrong segment count, is 404.
    respond (Text (404, "Not Found"));
}
