/*
 * Tests a catalogue HTTP server over a folder of vessas laid out like the user library: search and
 * paging, published web records, paths confined to the folder, CORS, HEAD, conditional and range
 * requests, memory under clients that stop reading, and a download into WebVessaCache.
 * CatalogueTest builds the folder in a temporary directory and starts the CatalogueServer lazily
 * on the first request, reading the Catalogue at that moment, so a test can change files before or
 * after the read. Fetch sends one request with Boost.Beast over a fresh connection and gathers
 * status, headers and body into an Answer.
 */
#include "Catalogue.h"
#include "CatalogueServer.h"

#include "editor/HttpConditions.h"

#include "library/LibraryTestSupport.h"
#include "library/WebVessaCache.h"
#include "support/ProcessMemory.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using json = nlohmann::json;
using LibraryTestSupport::TemporaryFolder;

namespace
{
// Header names are kept exactly as the server sends them; a repeated name keeps only its last
// value.
struct Answer
{
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};

/** One request exactly as written: the target is sent unnormalised, escapes and dots included. */
Answer Fetch (int port, const std::string& target, http::verb method = http::verb::get,
              const std::map<std::string, std::string>& extraHeaders = {})
{
    // Each request opens its own connection, so no state carries over from one request to the
    // next.
    boost::asio::io_context io;
    boost::beast::tcp_stream stream (io);
    // A ten-second deadline makes a stalled server fail the test instead of hanging it.
    stream.expires_after (std::chrono::seconds (10));
    stream.connect ({ boost::asio::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) });

    // The version number 11 means HTTP/1.1.
    http::request<http::empty_body> request (method, target, 11);
    request.set (http::field::host, "127.0.0.1:" + std::to_string (port));
    // Every request carries an Origin, so each answer can be checked for its CORS headers.
    request.set (http::field::origin, "http://127.0.0.1:1");

    for (const auto& [name, value] : extraHeaders)
        request.set (name, value);

    http::write (stream, request);

    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // An answer to HEAD announces a length and sends no body.
    parser.skip (method == http::verb::head);
    http::read (stream, buffer, parser);
    const auto response = parser.release();

    Answer answer;
    answer.status = static_cast<int> (response.result_int());
    answer.body = response.body();

    for (const auto& field : response)
        answer.headers[std::string (field.name_string())] = std::string (field.value());

    return answer;
}

void Write (const fs::path& file, const std::string& content)
{
    // Parent folders are created first, so nested IR and image paths can be written directly.
    fs::create_directories (file.parent_path());
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the function returns.
    std::ofstream (file, std::ios::binary) << content;
}

std::string Read (const fs::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    // Reads every byte in binary mode; a missing file gives an empty string.
    return { std::istreambuf_iterator<char> (stream), {} };
}

json Ir (const std::string& title, const json& positions, const std::string& format = "stereo")
{
    // relativePath follows the title, so Ir ("Pair", ...) lives in impulse_responses/Pair; the
    // channel format defaults to stereo.
    return { { "title", title },
             { "channelFormat", format },
             { "positionMap", positions },
             { "relativePath", "impulse_responses/" + title } };
}

/** A vessa folder in the user library's layout, with a file for every position entry. */
void MakeVessa (const fs::path& folder, const std::string& title, const json& irs,
                json extra = json::object())
{
    json metadata {
        { "vessaType", "user" }, { "title", title }, { "images", json::array() }, { "irs", irs }
    };
    // update replaces top-level keys, so an extra images array takes the place of the empty one.
    metadata.update (extra);
    Write (folder / (title + ".json"), metadata.dump (4));

    // Each position file holds "RIFF", the vessa title and the position, so the test at 358
    // expects "RIFF Wooden Room left" for All's left file.
    for (const auto& ir : irs)
        for (const auto& [position, file] : ir["positionMap"].items())
            Write (folder / ir["relativePath"].get<std::string>() / file.get<std::string>(),
                   "RIFF " + title + " " + position);
}

std::vector<std::string> Titles (const json& answer)
{
    std::vector<std::string> titles;

    // Titles keep the order of the records in the answer's data array.
    for (const auto& record : answer["data"])
        titles.push_back (record["title"]);

    return titles;
}

class CatalogueTest : public ::testing::Test
{
protected:
    CatalogueTest()
    {
        // Halls 1 to 9 get a leading zero, so title order matches number order: Hall 01 to Hall
        // 09, then Hall 10 to Hall 12.
        for (int i = 1; i <= 12; ++i)
        {
            const auto title = (i <= 9 ? "Hall 0" : "Hall ") + std::to_string (i);
            MakeVessa (Root() / title, title, json::array ({ Ir ("Main", { { "centre", "centre.wav" } }) }));
        }

        // Wooden Room lives in a folder named room, so its vessaId differs from its title. Its IRs
        // include cases the server leaves out: a left-only map, an AIFF file and a file that later
        // becomes a link leading out of the folder. The image named cover gets a file at 263 and
        // the one named gone does not, yet coverImageId names gone, and one tag is a number.
        MakeVessa (
            Root() / "room", "Wooden Room",
            json::array ({
                Ir ("Centre", { { "centre", "centre.wav" } }, "mono"),
                Ir ("Pair", { { "left", "left.wav" }, { "right", "right.wav" } }),
                Ir ("All", { { "centre", "c.wav" }, { "left", "l.wav" }, { "right", "r.wav" } }, "foa"),
                Ir ("Left Only", { { "left", "left.wav" } }),
                Ir ("Aiff", { { "centre", "centre.aiff" } }),
                Ir ("Escaping", { { "centre", "centre.wav" } }),
            }),
            { { "description", "Close and BRIGHT" },
              { "images", json::array ({ { { "imageId", "cover" }, { "imagePath", "" } },
                                         { { "imageId", "gone" }, { "imagePath", "" } } }) },
              { "coverImageId", "gone" },
              { "tags", json::array ({ "small", 3 }) },
              { "user", { { "id", "ada" }, { "name", "Ada" } } } });
        Write (Root() / "room" / "images" / "cover.jpeg", "JPEG cover");
        Write (Root() / "profiles" / "ada.jpeg", "JPEG ada");
        // Unparsable metadata: search counts of 13, the 12 halls plus Wooden Room, show it is
        // skipped along with the linked folder.
        Write (Root() / "broken" / "broken.json", "{ not json");

        // Links that lead out of the folder: an IR file and a whole vessa folder.
        Write (Outside() / "secret.wav", "RIFF secret");
        MakeVessa (Outside() / "Elsewhere", "Elsewhere",
                   json::array ({ Ir ("Main", { { "centre", "centre.wav" } }) }));
        // The Escaping IR file is swapped for a link to a file outside the catalogue folder before
        // the server reads anything.
        const auto escaping = Root() / "room" / "impulse_responses" / "Escaping" / "centre.wav";
        fs::remove (escaping);
        fs::create_symlink (Outside() / "secret.wav", escaping);
        // A whole vessa folder reached only through a directory link.
        fs::create_directory_symlink (Outside() / "Elsewhere", Root() / "Elsewhere");
    }

    fs::path Root() const { return fs::path (catalogueFolder.Get().getFullPathName().toStdString()); }
    fs::path Outside() const { return fs::path (outsideFolder.Get().getFullPathName().toStdString()); }

    // The server is created on the first call, and the Catalogue reads the folder at that moment.
    CatalogueServer& Server()
    {
        if (!server)
            server = std::make_unique<CatalogueServer> (std::make_shared<const Catalogue> (Root()),
                                                        CatalogueServer::Settings {});
        return *server;
    }

    Answer Get (const std::string& target, http::verb method = http::verb::get)
    {
        return Fetch (Server().GetPort(), target, method);
    }

    Answer Get (const std::string& target, const std::map<std::string, std::string>& headers)
    {
        return Fetch (Server().GetPort(), target, http::verb::get, headers);
    }

    // server is declared after the folders, so it is destroyed before they are removed.
    TemporaryFolder catalogueFolder, outsideFolder;
    std::unique_ptr<CatalogueServer> server;
};
} // namespace

TEST_F (CatalogueTest, SearchesTitlesAndDescriptionsAndPagesTheHitsInTitleOrder)
{
    struct Case
    {
        std::string query;
        std::size_t count;
        std::vector<std::string> titles;
    };

    // Worked pages: 13 hits with 5 per page put Hall 11, Hall 12 and Wooden Room on page 3 and
    // leave page 4 empty but still 200. A "+" decodes to a space, so "hall 1" matches only Hall 10
    // to 12. Matching ignores case and also reaches descriptions. With no query the defaults are
    // page 1 and 10 per page, and an unknown parameter is ignored.
    const std::vector<Case> cases {
        { "page=1&pageSize=5&search=", 13, { "Hall 01", "Hall 02", "Hall 03", "Hall 04", "Hall 05" } },
        { "page=3&pageSize=5&search=", 13, { "Hall 11", "Hall 12", "Wooden Room" } },
        { "page=4&pageSize=5&search=", 13, {} },
        { "page=1&pageSize=10&search=hall+1", 3, { "Hall 10", "Hall 11", "Hall 12" } },
        { "page=1&pageSize=10&search=bright", 1, { "Wooden Room" } },
        { "page=1&pageSize=10&search=WOODEN%20r", 1, { "Wooden Room" } },
        { "page=1&pageSize=10&search=nothing", 0, {} },
        { "",
          13,
          { "Hall 01", "Hall 02", "Hall 03", "Hall 04", "Hall 05", "Hall 06", "Hall 07", "Hall 08", "Hall 09",
            "Hall 10" } },
        { "search=room&_=12345", 1, { "Wooden Room" } },
    };

    for (const auto& c : cases)
    {
        const auto answer = Get ("/api/vessas?" + c.query);
        ASSERT_EQ (answer.status, 200) << c.query;
        EXPECT_EQ (answer.headers.at ("Content-Type"), "application/json; charset=utf-8");
        const auto body = json::parse (answer.body);
        EXPECT_EQ (body["count"], c.count) << c.query;
        EXPECT_EQ (Titles (body), c.titles) << c.query;
    }
}

TEST_F (CatalogueTest, PublishesWebRecordsWithOnlyTheIrsAndImagesItCanServe)
{
    const auto body = json::parse (Get ("/api/vessas?search=wooden").body);
    ASSERT_EQ (body["data"].size(), 1U);
    const auto& room = body["data"][0];

    // vessaId is the folder name, not the title.
    EXPECT_EQ (room["vessaId"], "room");
    EXPECT_EQ (room["description"], "Close and BRIGHT");
    EXPECT_EQ (room["images"], json::parse (R"([{"imageId":"cover"}])"))
        << "an image without a file is left out";
    EXPECT_FALSE (room.contains ("coverImageId")) << "the cover named an image that is not there";
    EXPECT_EQ (room["tags"], json::parse (R"(["small"])"));
    EXPECT_EQ (room["user"], json::parse (R"({"id":"ada","name":"Ada"})"));
    // Left-only positions have no name in a web record, AIFF is not served, and a link out of the
    // folder is not followed.
    EXPECT_EQ (room["irs"], json::parse (R"([
        {"irId":"Centre","title":"Centre","channelFormat":"MONO","speakerPositions":"C"},
        {"irId":"Pair","title":"Pair","channelFormat":"STEREO","speakerPositions":"LR"},
        {"irId":"All","title":"All","channelFormat":"FOA","speakerPositions":"CLR"}])"));

    // The file is found through the name positionMap gives it.
    EXPECT_EQ (Get ("/irs/room/All/left.wav").body, "RIFF Wooden Room left")
        << "served from the file positionMap names";
    EXPECT_EQ (Get ("/irs/room/Pair/right.wav").headers["Content-Type"], "audio/wav");
    EXPECT_EQ (Get ("/images/room/cover.jpeg").body, "JPEG cover");
    EXPECT_EQ (Get ("/profiles/ada.jpeg").body, "JPEG ada");
    // Pair has no centre position, so that file does not exist.
    EXPECT_EQ (Get ("/irs/room/Pair/centre.wav").status, 404);
}

TEST_F (CatalogueTest, MalformedQueriesAnswer400)
{
    // Refused queries: page zero, negative, not an integer or too large; a pageSize of 0 or above
    // 100; a repeated parameter; a broken or truncated percent escape, an encoded NUL and bytes
    // that are not UTF-8.
    for (const auto* query :
         { "page=0", "page=-1", "page=abc", "page=1.5", "page=99999999", "pageSize=0", "pageSize=101",
           "page=1&page=2", "search=%zz", "search=%4", "search=%00", "search=%ff%fe", "search=a&search=b" })
    {
        const auto answer = Get (std::string ("/api/vessas?") + query);
        EXPECT_EQ (answer.status, 400) << query;
        // Error answers carry the CORS header too, so a browser page can read the 400.
        EXPECT_EQ (answer.headers.at ("Access-Control-Allow-Origin"), "*") << query;
    }
}

TEST_F (CatalogueTest, NoPathReachesAFileOutsideTheFolder)
{
    // Targets try plain and percent-encoded dot segments, encoded slashes inside one segment, a
    // trailing slash and a metadata file path; only the encoded NUL gets 400, and every other
    // target gets 404.
    const std::vector<std::pair<std::string, int>> cases {
        { "/irs/room/Escaping/centre.wav", 404 },  // a link out, left out when the folder was read
        { "/irs/Elsewhere/Main/centre.wav", 404 }, // a linked vessa folder is not followed
        { "/irs/room/../../secret.wav", 404 },
        { "/irs/room/%2e%2e/%2e%2e/secret.wav", 404 },
        { "/irs/room/Pair%2F..%2F..%2Fx/left.wav", 404 },
        { "/images/..%2Froom/cover.jpeg", 404 },
        { "/profiles/..%2Froom%2Fimages%2Fcover.jpeg", 404 },
        { "/profiles/%2e%2e.jpeg", 404 },
        { "/images/room/cover.jpeg%00", 400 },
        { "/irs/room/Pair/left.wav/", 404 },
        { "/api/vessas/..", 404 },
        { "/room/room.json", 404 },
        { "/", 404 },
    };

    for (const auto& [target, status] : cases)
    {
        const auto answer = Get (target);
        EXPECT_EQ (answer.status, status) << target;
        // The outside file's bytes start with "RIFF secret", so finding "secret" would mean it had
        // been read.
        EXPECT_EQ (answer.body.find ("secret"), std::string::npos) << target;
    }

    // A file swapped for a link out after the folder was read is refused when asked for.
    Server();
    const auto served = Root() / "room" / "impulse_responses" / "Pair" / "left.wav";
    fs::remove (served);
    fs::create_symlink (Outside() / "secret.wav", served);
    EXPECT_EQ (Get ("/irs/room/Pair/left.wav").status, 404);
}

TEST_F (CatalogueTest, AnswersPreflightsAndAllowsAnyOrigin)
{
    const auto preflight = Get ("/api/vessas?page=1", http::verb::options);
    EXPECT_EQ (preflight.status, 204);
    EXPECT_EQ (preflight.headers.at ("Access-Control-Allow-Methods"), "GET, OPTIONS");

    // CORS headers appear on a preflight, a search, a file and a 404 alike.
    for (const auto& answer :
         { preflight, Get ("/api/vessas"), Get ("/images/room/cover.jpeg"), Get ("/nowhere") })
    {
        EXPECT_EQ (answer.headers.at ("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ (answer.headers.at ("Access-Control-Allow-Headers"), "Accept, Content-Type");
    }

    const auto refused = Get ("/api/vessas", http::verb::post);
    EXPECT_EQ (refused.status, 405);
    // A refused method lists the methods that are allowed.
    EXPECT_EQ (refused.headers.at ("Allow"), "GET, HEAD, OPTIONS");
}

TEST_F (CatalogueTest, AnswersHeadAsGetWithoutTheBody)
{
    for (const auto* target : { "/api/vessas?page=1", "/images/room/cover.jpeg", "/nowhere" })
    {
        const auto get = Get (target);
        const auto head = Get (target, http::verb::head);
        EXPECT_EQ (head.status, get.status) << target;
        EXPECT_EQ (head.body, "") << target;
        // HEAD announces the same length the GET body actually has.
        EXPECT_EQ (head.headers.at ("Content-Length"), std::to_string (get.body.size())) << target;
        EXPECT_EQ (head.headers.at ("Content-Type"), get.headers.at ("Content-Type")) << target;
    }

    // On one connection: nothing of the file follows the header, so the next answer reads whole.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket client (io);
    client.connect (
        { boost::asio::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (Server().GetPort()) });
    boost::asio::write (
        client, boost::asio::buffer (std::string ("HEAD /images/room/cover.jpeg HTTP/1.1\r\nHost: x\r\n\r\n"
                                                  "GET /profiles/ada.jpeg HTTP/1.1\r\nHost: x\r\n"
                                                  "Connection: close\r\n\r\n")));
    boost::system::error_code error;
    std::string both;
    boost::asio::read (client, boost::asio::dynamic_buffer (both), error);
    EXPECT_EQ (error, boost::asio::error::eof);
    // Searching from offset 1 skips the first status line and finds the second answer.
    const auto second = both.find ("HTTP/1.1 200", 1);
    ASSERT_NE (second, std::string::npos) << both;
    // If the HEAD answer had sent the cover's bytes, they would sit between the two answers and
    // show up here.
    EXPECT_EQ (both.find ("JPEG cover"), std::string::npos);
    EXPECT_EQ (both.substr (both.size() - 8), "JPEG ada");
}

TEST_F (CatalogueTest, FilesCarryValidatorsAndAnswerConditionalAndRangeRequests)
{
    const auto profile = Root() / "profiles" / "ada.jpeg";
    // Ten bytes, 0 to 9, make every range below easy to trace.
    Write (profile, "0123456789");
    // A whole second in the past, so that a date taken from Last-Modified can be "not since".
    fs::last_write_time (profile, fs::last_write_time (profile) - std::chrono::seconds (2));

    for (const auto* target : { "/profiles/ada.jpeg", "/images/room/cover.jpeg", "/irs/room/Pair/left.wav" })
    {
        const auto answer = Get (target);
        EXPECT_EQ (answer.status, 200) << target;
        // Files may be cached for 300 seconds but must be revalidated after that.
        EXPECT_EQ (answer.headers.at ("Cache-Control"), "public, max-age=300, must-revalidate") << target;
        EXPECT_EQ (answer.headers.at ("Accept-Ranges"), "bytes") << target;
        EXPECT_EQ (answer.headers.at ("ETag").front(), '"') << target;
        EXPECT_TRUE (HttpConditions::ParseDate (answer.headers.at ("Last-Modified"))) << target;
    }

    const auto first = Get ("/profiles/ada.jpeg");
    const auto tag = first.headers.at ("ETag");
    const auto modified = first.headers.at ("Last-Modified");
    EXPECT_EQ (first.body, "0123456789");

    struct Case
    {
        std::map<std::string, std::string> headers;
        int status;
        std::string body;
        std::string contentRange;
    };

    for (const auto& c : std::vector<Case> {
             { { { "If-None-Match", tag } }, 304, "", "" },
             { { { "If-None-Match", "\"other\", W/" + tag } }, 304, "", "" },
             { { { "If-None-Match", "\"other\"" } }, 200, "0123456789", "" },
             { { { "If-Modified-Since", modified } }, 304, "", "" },
             { { { "If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT" } }, 200, "0123456789", "" },
             { { { "Range", "bytes=2-5" } }, 206, "2345", "bytes 2-5/10" },
             { { { "Range", "bytes=-3" } }, 206, "789", "bytes 7-9/10" },
             { { { "Range", "bytes=8-100" }, { "If-Range", tag } }, 206, "89", "bytes 8-9/10" },
             { { { "Range", "bytes=8-100" }, { "If-Range", "\"older\"" } }, 200, "0123456789", "" },
             { { { "Range", "bytes=10-" } }, 416, "Range Not Satisfiable", "bytes */10" },
             { { { "Range", "bytes=0-1,4-5" } }, 200, "0123456789", "" },
         })
    {
        // Each case is labelled by its first header.
        const auto what = c.headers.begin()->first + ": " + c.headers.begin()->second;
        const auto answer = Get ("/profiles/ada.jpeg", c.headers);
        EXPECT_EQ (answer.status, c.status) << what;
        EXPECT_EQ (answer.body, c.body) << what;
        EXPECT_EQ (answer.headers.at ("ETag"), tag) << what;
        EXPECT_EQ (answer.headers.at ("Access-Control-Allow-Origin"), "*") << what;
        // Content-Range must be present exactly when a range is expected.
        EXPECT_EQ (c.contentRange.empty() ? 0u : 1u, answer.headers.count ("Content-Range")) << what;

        if (!c.contentRange.empty())
        {
            EXPECT_EQ (answer.headers.at ("Content-Range"), c.contentRange) << what;
        }

        // A 304 says nothing of a body: neither a length nor a type of its own.
        if (c.status == 304)
        {
            EXPECT_EQ (answer.headers.count ("Content-Length"), 0u) << what;
            EXPECT_EQ (answer.headers.count ("Content-Type"), 0u) << what;
            EXPECT_EQ (answer.headers.at ("Cache-Control"), "public, max-age=300, must-revalidate") << what;
        }
        else
        {
            EXPECT_EQ (answer.headers.at ("Content-Length"), std::to_string (c.body.size())) << what;
        }
    }

    // The same name, other bytes: the old tag no longer matches and the new file is sent.
    Write (profile, "a new picture");
    const auto changed = Get ("/profiles/ada.jpeg", { { "If-None-Match", tag } });
    EXPECT_EQ (changed.status, 200);
    EXPECT_EQ (changed.body, "a new picture");
    EXPECT_NE (changed.headers.at ("ETag"), tag);

    // Conditions never turn a missing file into anything but 404.
    EXPECT_EQ (Get ("/profiles/nobody.jpeg", { { "If-None-Match", "*" } }).status, 404);
    // The Escaping link was left out when the folder was read, so a range request still finds
    // nothing.
    EXPECT_EQ (Get ("/irs/room/Escaping/centre.wav", { { "Range", "bytes=0-3" } }).status, 404);
}

TEST_F (CatalogueTest, SearchesCarryATagOfTheirBytesAndAShortLife)
{
    const auto answer = Get ("/api/vessas?page=1&pageSize=5");
    ASSERT_EQ (answer.status, 200);
    const auto tag = answer.headers.at ("ETag");
    // Search answers live ten seconds, not the 300 given to files.
    EXPECT_EQ (answer.headers.at ("Cache-Control"), "public, max-age=10, must-revalidate");
    EXPECT_EQ (Get ("/api/vessas?page=1&pageSize=5").headers.at ("ETag"), tag);
    // The tag follows the bytes of the answer, so another page gets another tag.
    EXPECT_NE (Get ("/api/vessas?page=2&pageSize=5").headers.at ("ETag"), tag);

    const auto unchanged = Get ("/api/vessas?page=1&pageSize=5", { { "If-None-Match", tag } });
    EXPECT_EQ (unchanged.status, 304);
    EXPECT_EQ (unchanged.body, "");
    EXPECT_EQ (unchanged.headers.at ("ETag"), tag);
    EXPECT_EQ (unchanged.headers.at ("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ (Get ("/api/vessas?page=1&pageSize=5", { { "If-None-Match", "\"stale\"" } }).status, 200);

    // The folder read again with a vessa more: the same search is another answer with another tag.
    MakeVessa (Root() / "Annex", "Annex", json::array ({ Ir ("Main", { { "centre", "centre.wav" } }) }));
    // Replace swaps the catalogue under the running server. Annex sorts before Hall 01, so page 1
    // now starts with it and the old tag no longer matches.
    Server().Replace (std::make_shared<const Catalogue> (Root()));
    const auto reread = Get ("/api/vessas?page=1&pageSize=5", { { "If-None-Match", tag } });
    EXPECT_EQ (reread.status, 200);
    EXPECT_NE (reread.headers.at ("ETag"), tag);
    EXPECT_EQ (json::parse (reread.body)["data"][0]["title"], "Annex");
}

TEST_F (CatalogueTest, HoldsLittleMemoryForDownloadsThatClientsDoNotRead)
{
    // 40 MB as an IR file of a published vessa.
    constexpr std::size_t fileBytes = 40 * ProcessMemory::megabyte;
    std::string big (fileBytes, 'w');
    Write (Root() / "Hall 01" / "impulse_responses" / "Main" / "centre.wav", big);
    // The string is freed before the baseline is taken, so its 40 MB do not count.
    big = {};
    // Starting the server before the baseline keeps its own setup cost out of the difference.
    const auto port = Server().GetPort();
    const auto baseline = ProcessMemory::ResidentBytes();

    boost::asio::io_context io;
    std::vector<boost::asio::ip::tcp::socket> clients;

    for (int i = 0; i < 30; ++i)
    {
        auto& client = clients.emplace_back (io);
        client.connect ({ boost::asio::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) });
        boost::asio::write (
            client, boost::asio::buffer ("GET /irs/Hall%2001/Main/centre.wav HTTP/1.1\r\nHost: x\r\n\r\n"));
    }

    // Each client takes the start of its answer, then nothing more.
    for (auto& client : clients)
    {
        std::array<char, 512> start {};
        const auto got = client.read_some (boost::asio::buffer (start));
        // rfind from position 0 returning 0 means the answer starts with the status line.
        EXPECT_EQ (std::string (start.data(), got).rfind ("HTTP/1.1 200", 0), 0U);
        EXPECT_NE (std::string (start.data(), got).find ("Content-Length: " + std::to_string (fileBytes)),
                   std::string::npos);
    }

    // Gives the server time to fill its buffers toward clients that no longer read.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    // Memory is compared only where ProcessMemory can measure it.
    if (ProcessMemory::measurable)
    {
        EXPECT_LT (ProcessMemory::ResidentBytes() - baseline, 50 * ProcessMemory::megabyte);
    }

    // A client that reads the whole file still gets all of it.
    boost::asio::ip::tcp::socket reader (io);
    reader.connect ({ boost::asio::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) });
    boost::asio::write (reader,
                        boost::asio::buffer ("GET /irs/Hall%2001/Main/centre.wav HTTP/1.1\r\nHost: x\r\n"
                                             "Connection: close\r\n\r\n"));
    boost::system::error_code error;
    std::string whole;
    boost::asio::read (reader, boost::asio::dynamic_buffer (whole), error);
    EXPECT_EQ (error, boost::asio::error::eof);
    // The body is everything after the blank line ending the headers, the four bytes "\r\n\r\n".
    EXPECT_EQ (whole.size() - (whole.find ("\r\n\r\n") + 4), fileBytes);
}

TEST (CatalogueDownload, ThePluginsDownloaderCachesAWebVessaFromTheCatalogue)
{
    // The demo folder from the source tree, served with default settings.
    const fs::path demo = fs::path (VESSAS_SOURCE_DIR) / "resources" / "demo";
    const CatalogueServer server (std::make_shared<const Catalogue> (demo), {});
    const TemporaryFolder cacheFolder;
    // The cache fetches images and IRs from the server's origin plus those paths.
    const WebVessaCache cache (cacheFolder.Get(), server.GetOrigin() + "/images",
                               server.GetOrigin() + "/irs");

    // The web vessa exactly as the page makes it from the catalogue's record.
    VessaMetadata vessa;
    vessa.vessaType = VessaType::web;
    vessa.title = "Demo Room";
    vessa.vessaId = "Demo Room";
    vessa.origin = juce::String (server.GetOrigin()).toStdString();
    vessa.images = { { "cover", "" } };
    vessa.coverImageId = "cover";
    IrMetadata ir;
    ir.irId = "Room";
    ir.title = "Room";
    ir.channelFormat = ChannelFormat::mono;
    ir.positionMap = PositionMap { std::string ("centre.wav"), std::nullopt, std::nullopt };
    // The cache writes under this relativePath, with hyphens, while the demo folder on disk uses
    // impulse_responses; the comparison at 647 reads both.
    ir.relativePath = "impulse-responses/Room";
    vessa.irs = { ir };

    // Caches one IR of the vessa in mono; an empty optional means the download failed.
    const auto cached = cache.CacheWebVessa ({ vessa, ir, TargetFormat::mono });
    ASSERT_TRUE (cached.has_value());

    // Cached files sit under a folder keyed by the catalogue origin.
    const fs::path root = fs::path (cacheFolder.Get().getFullPathName().toStdString())
                          / CatalogueAddress::Parse (*vessa.origin)->GetCacheKey();
    EXPECT_EQ (Read (root / "Demo Room" / "impulse-responses" / "Room" / "centre.wav"),
               Read (demo / "Demo Room" / "impulse_responses" / "Room" / "centre.wav"));
    EXPECT_EQ (Read (root / "Demo Room" / "images" / "cover.jpeg"),
               Read (demo / "Demo Room" / "images" / "cover.jpeg"));
    // Looking the vessa up again must return the same result that caching it returned.
    EXPECT_EQ (cache.GetCachedWebVessa ("Demo Room", vessa.origin), cached);
}
