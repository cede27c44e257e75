#include "library/WebVessaCache.h"

#include "LibraryTestSupport.h"
#include "ScopedHome.h"
#include "ir/IrTestSupport.h"
#include "library/FileDownload.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using namespace LibraryTestSupport;

const std::string jpeg =
    std::string ("\xFF\xD8\xFF\xE0", 4) + "a small picture" + std::string ("\xFF\xD9", 2);
const std::string otherJpeg =
    std::string ("\xFF\xD8\xFF\xE0", 4) + "another one" + std::string ("\xFF\xD9", 2);

/** A short stereo IR as a WAV file's bytes; `samples` sets its size. */
std::string Wav (float sign, int samples = 480)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (channel, i, sign * std::exp (-0.01f * static_cast<float> (i)));

    const juce::TemporaryFile file (".wav");
    EXPECT_TRUE (IrTestSupport::WriteAudioFile (file.getFile(), buffer, 48000.0));
    juce::MemoryBlock data;
    file.getFile().loadFileAsData (data);
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

// Made on first use, not while the program starts: the framework's file streams must not run
// before the framework is initialised.
const std::string& LeftWav()
{
    static const auto bytes = Wav (1.0f);
    return bytes;
}

const std::string& RightWav()
{
    static const auto bytes = Wav (-1.0f);
    return bytes;
}

const std::string& CentreWav()
{
    static const auto bytes = Wav (0.5f);
    return bytes;
}

/** Small enough for a test to pass each bound quickly; a stall ends after a second. */
DownloadLimits TestLimits()
{
    DownloadLimits limits;
    limits.stallTimeoutMilliseconds = 1000;
    limits.pollIntervalMilliseconds = 20;
    return limits;
}

/** A content server on 127.0.0.1 with one web vessa ("hall one": two images, three IRs), and a
    cache in a temporary folder. The image server lives under /img and the IR server under /ir. */
struct WebVessaCacheTest : testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (server.Start());
        ServeGoodFiles();
    }

    void ServeGoodFiles()
    {
        Serve ("/img/hall%20one/cover.jpeg", jpeg, "image/jpeg");
        Serve ("/img/hall%20one/plan.jpeg", otherJpeg, "image/jpeg");
        Serve ("/ir/hall%20one/ir-1/left.wav", LeftWav(), "audio/wav");
        Serve ("/ir/hall%20one/ir-1/right.wav", RightWav(), "audio/wav");
        Serve ("/ir/hall%20one/ir-2/centre.wav", CentreWav(), "audio/wav");
    }

    void Serve (const std::string& path, const std::string& body, const std::string& type)
    {
        LocalHttpServer::Route route;
        route.body = body;
        route.contentType = type;
        server.SetRoute (path, route);
    }

    WebVessaCache MakeCache (DownloadLimits limits = TestLimits()) const
    {
        return WebVessaCache (Root(), server.GetBaseUrl() + "/img", server.GetBaseUrl() + "/ir", limits);
    }

    /** Nothing but the cached vessa's own files: no staging folder left behind. */
    bool OnlyVessaFoldersInRoot() const
    {
        for (const auto& child : Root().findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                        juce::File::FollowSymlinks::no))
            if (child.getFileName().startsWith ("."))
                return false;

        return true;
    }

    juce::File Root() const { return parent.Get().getChildFile ("vessas"); }
    /** The test server is the catalogue in force. */
    std::string Origin() const { return server.GetBaseUrl().toStdString(); }
    std::string OriginKey() const { return CatalogueAddress::Parse (Origin())->GetCacheKey(); }
    juce::File VessaFolder() const { return Root().getChildFile (OriginKey()).getChildFile ("hall one"); }

    VessaMetadata Vessa (std::vector<std::string> imageIds = { "cover" }) const
    {
        VessaMetadata vessa;
        vessa.vessaType = VessaType::web;
        vessa.origin = Origin();
        vessa.title = "Hall One";
        vessa.vessaId = "hall one";
        for (const auto& id : imageIds)
            vessa.images.push_back ({ id, "" });
        vessa.coverImageId = "cover";
        vessa.irs = { Ir ("ir-1"), Ir ("ir-2"), Ir ("ir-3") };
        return vessa;
    }

    static IrMetadata Ir (const std::string& irId)
    {
        IrMetadata ir;
        ir.irId = irId;
        ir.title = "IR " + irId;
        ir.channelFormat = ChannelFormat::stereo;
        ir.relativePath = "impulse-responses/" + irId;
        ir.positionMap =
            irId == "ir-1" ? PositionMap { std::nullopt, std::string ("left.wav"), std::string ("right.wav") }
                           : PositionMap { std::string ("centre.wav"), std::nullopt, std::nullopt };
        return ir;
    }

    static IrSelection Select (VessaMetadata vessa, IrMetadata ir)
    {
        return { std::move (vessa), std::move (ir), TargetFormat::stereo };
    }

    std::vector<std::string> TakeRequests()
    {
        auto requests = server.GetRequests();
        server.ClearRequests();
        std::sort (requests.begin(), requests.end());
        return requests;
    }

    TemporaryFolder parent;
    LocalHttpServer server;
};
} // namespace

TEST_F (WebVessaCacheTest, CachesImagesAndTheChosenIrThenOnlyWhatIsMissing)
{
    const auto cache = MakeCache();

    const auto first = cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1")));
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (TakeRequests(),
               (std::vector<std::string> { "/img/hall%20one/cover.jpeg", "/ir/hall%20one/ir-1/left.wav",
                                           "/ir/hall%20one/ir-1/right.wav" }));
    EXPECT_EQ (first->irs, std::vector<IrMetadata> { Ir ("ir-1") }) << "the record lists only cached IRs";
    EXPECT_EQ (Snapshot (VessaFolder())["images/cover.jpeg"], jpeg);
    EXPECT_EQ (Snapshot (VessaFolder())["impulse-responses/ir-1/right.wav"], RightWav());

    // A second IR of the cached vessa downloads only its own files.
    const auto second = cache.CacheWebVessa (Select (Vessa(), Ir ("ir-2")));
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (TakeRequests(), std::vector<std::string> { "/ir/hall%20one/ir-2/centre.wav" });
    EXPECT_EQ (second->irs, (std::vector<IrMetadata> { Ir ("ir-1"), Ir ("ir-2") }));
    EXPECT_EQ (cache.GetCachedWebVessa ("hall one", Origin()), second);

    // A cached IR downloads and writes nothing, and answers with the vessa as received.
    const auto metadataFile = VessaFolder().getChildFile ("hall one.json");
    const auto before = Snapshot (Root());
    EXPECT_EQ (cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1"))), Vessa());
    EXPECT_TRUE (TakeRequests().empty());
    EXPECT_EQ (Snapshot (Root()), before);

    // A new image alone is fetched; the IR list gains no duplicate.
    const auto third = cache.CacheWebVessa (Select (Vessa ({ "cover", "plan" }), Ir ("ir-1")));
    ASSERT_TRUE (third.has_value());
    EXPECT_EQ (TakeRequests(), std::vector<std::string> { "/img/hall%20one/plan.jpeg" });
    EXPECT_EQ (third->irs, (std::vector<IrMetadata> { Ir ("ir-1"), Ir ("ir-2") }));
    EXPECT_EQ (third->images.size(), 2u);
    EXPECT_TRUE (cache.GetCachedWebVessaImage (OriginKey(), "hall one", "plan").has_value());
}

TEST_F (WebVessaCacheTest, ABrokenDownloadIsNeverCachedAndLeavesTheCacheExactlyAsItWas)
{
    const auto cache = MakeCache();
    ASSERT_TRUE (cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1"))).has_value());

    const auto route = [] (std::string body, const std::function<void (LocalHttpServer::Route&)>& change = {})
    {
        LocalHttpServer::Route answer;
        answer.contentType = "audio/wav";
        answer.body = std::move (body);
        if (change)
            change (answer);
        return answer;
    };
    const auto irPath = "/ir/hall%20one/ir-2/centre.wav";
    const auto imagePath = "/img/hall%20one/plan.jpeg";

    const struct
    {
        const char* name;
        const char* path;
        LocalHttpServer::Route answer;
    } cases[] = {
        { "404", irPath, route ("", [] (auto& r) { r.status = 404; }) },
        { "a server error", irPath, route ("oops", [] (auto& r) { r.status = 500; }) },
        { "an HTML page", irPath,
          route ("<html><body>Sorry</body></html>",
                 [] (auto& r) { r.contentType = "text/html; charset=utf-8"; }) },
        { "an HTML page sent as a file", irPath,
          route ("\n  <!DOCTYPE html><html><body>Sorry</body></html>") },
        { "a body shorter than announced", irPath,
          route (CentreWav(), [] (auto& r) { r.truncateTo = 1000; }) },
        { "a 200 that closes early without a length", irPath,
          route (CentreWav(),
                 [] (auto& r)
                 {
                     r.truncateTo = 1000;
                     r.announceLength = false;
                 }) },
        { "a body that is not audio", irPath, route ("RIFF but nothing an IR reader takes") },
        { "no answer", irPath, route (CentreWav(), [] (auto& r) { r.hang = true; }) },
        { "a stall mid-body", irPath,
          route (CentreWav(),
                 [] (auto& r)
                 {
                     r.truncateTo = 1000;
                     r.stallAfterBody = true;
                 }) },
        { "an image that is not a JPEG", imagePath, route ("GIF89a a picture") },
        { "an image cut short without a length", imagePath,
          route (otherJpeg,
                 [] (auto& r)
                 {
                     r.truncateTo = 8;
                     r.announceLength = false;
                 }) },
    };

    for (const auto& c : cases)
    {
        ServeGoodFiles();
        server.SetRoute (c.path, c.answer);
        // The other new files download fine; they must not enter the cache either.
        const auto before = Snapshot (Root());
        const auto started = std::chrono::steady_clock::now();

        EXPECT_FALSE (cache.CacheWebVessa (Select (Vessa ({ "cover", "plan" }), Ir ("ir-2"))).has_value())
            << c.name;
        EXPECT_EQ (Snapshot (Root()), before) << c.name;
        // A stall ends once the transport's five-second average drops below its floor.
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (10)) << c.name;
    }

    EXPECT_EQ (cache.GetCachedWebVessa ("hall one", Origin())->irs, std::vector<IrMetadata> { Ir ("ir-1") });

    // Served properly again, the same selection caches at once: nothing of the failures stuck.
    ServeGoodFiles();
    ASSERT_TRUE (cache.CacheWebVessa (Select (Vessa ({ "cover", "plan" }), Ir ("ir-2"))).has_value());
    EXPECT_EQ (Snapshot (VessaFolder())["impulse-responses/ir-2/centre.wav"], CentreWav());
}

TEST_F (WebVessaCacheTest, DownloadsPastALimitAreRefusedAtOnceAndLeaveNoStagedBytes)
{
    auto limits = TestLimits();
    limits.maximumIrFileBytes = 64 * 1024;
    limits.maximumImageBytes = 1024;
    limits.maximumLoadBytes = 3 * 1024 * 1024 / 2;
    limits.maximumImagesPerVessa = 3;

    const auto endless = [] (bool announceLength)
    {
        LocalHttpServer::Route answer;
        answer.body = LeftWav();
        answer.endless = true;
        answer.announceLength = announceLength;
        return answer;
    };
    const auto big = [] (std::size_t bytes, bool announceLength)
    {
        LocalHttpServer::Route answer;
        answer.body = Wav (1.0f, static_cast<int> (bytes / 6));
        answer.announceLength = announceLength;
        return answer;
    };
    LocalHttpServer::Route bigImage;
    bigImage.body = jpeg.substr (0, 4) + std::string (2000, 'x') + jpeg.substr (4);

    const struct
    {
        const char* name;
        DownloadLimits limits;
        std::vector<std::pair<std::string, LocalHttpServer::Route>> routes;
        std::vector<std::string> images;
    } cases[] = {
        { "an endless body", limits, { { "/ir/hall%20one/ir-1/left.wav", endless (false) } }, { "cover" } },
        { "a length over the file limit",
          limits,
          { { "/ir/hall%20one/ir-1/left.wav", big (200000, true) } },
          { "cover" } },
        { "an image over its limit", limits, { { "/img/hall%20one/cover.jpeg", bigImage } }, { "cover" } },
        { "a load over its limit, unannounced",
          [&]
          {
              auto l = limits;
              l.maximumIrFileBytes = 1024 * 1024;
              l.maximumLoadBytes = 1024 * 1024;
              return l;
          }(),
          { { "/ir/hall%20one/ir-1/left.wav", big (600000, false) },
            { "/ir/hall%20one/ir-1/right.wav", big (600000, false) } },
          { "cover" } },
        { "more images than a vessa may have", limits, {}, { "cover", "plan", "a", "b" } },
    };

    for (const auto& c : cases)
    {
        ServeGoodFiles();
        for (const auto& [path, answer] : c.routes)
            server.SetRoute (path, answer);
        server.ClearRequests();
        const auto cache = MakeCache (c.limits);
        const auto started = std::chrono::steady_clock::now();

        EXPECT_FALSE (cache.CacheWebVessa (Select (Vessa (c.images), Ir ("ir-1"))).has_value()) << c.name;
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5)) << c.name;
        EXPECT_TRUE (OnlyVessaFoldersInRoot()) << c.name;
        EXPECT_FALSE (cache.GetCachedWebVessa ("hall one", Origin()).has_value()) << c.name;
    }

    EXPECT_TRUE (server.GetRequests().empty()) << "too many images: refused before any request";
}

TEST_F (WebVessaCacheTest, ManyImagesNeverRunMoreDownloadsAtOnceThanThePoolIsWide)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 24; ++i)
    {
        ids.push_back ("image-" + std::to_string (i));
        LocalHttpServer::Route slow;
        slow.body = jpeg;
        slow.chunkBytes = 8;
        slow.chunkDelayMilliseconds = 15;
        server.SetRoute ("/img/hall%20one/" + ids.back() + ".jpeg", slow);
    }

    auto limits = TestLimits();
    limits.maximumConcurrentDownloads = 3;
    const auto cache = MakeCache (limits);
    server.ResetPeakConnections();

    const auto cached = cache.CacheWebVessa (Select (Vessa (ids), Ir ("ir-1")));
    ASSERT_TRUE (cached.has_value());
    EXPECT_EQ (server.GetRequests().size(), 26u);
    EXPECT_LE (server.GetPeakConnections(), 3);
    EXPECT_GE (server.GetPeakConnections(), 2) << "the pool does run downloads side by side";
    EXPECT_EQ (Snapshot (VessaFolder())["images/image-23.jpeg"], jpeg);
}

TEST_F (WebVessaCacheTest, ASlowDownloadThatKeepsReceivingIsNotCut)
{
    // Several times the stall time in all, but never a second without bytes.
    LocalHttpServer::Route slow;
    slow.body = CentreWav();
    slow.chunkBytes = slow.body.size() / 25 + 1;
    slow.chunkDelayMilliseconds = 120;
    server.SetRoute ("/ir/hall%20one/ir-2/centre.wav", slow);
    const auto started = std::chrono::steady_clock::now();

    ASSERT_TRUE (MakeCache().CacheWebVessa (Select (Vessa(), Ir ("ir-2"))).has_value());
    EXPECT_GT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (2500));
    EXPECT_EQ (Snapshot (VessaFolder())["impulse-responses/ir-2/centre.wav"], CentreWav());
}

TEST_F (WebVessaCacheTest, RedirectsAreFollowedOnlyOnTheSameOrigin)
{
    const auto redirect = [] (const std::string& location, int status = 302)
    {
        LocalHttpServer::Route answer;
        answer.status = status;
        answer.contentType = "text/plain";
        answer.headers = { { "Location", location } };
        return answer;
    };
    const auto port = std::to_string (server.GetPort());
    const std::string movedPath = "/moved/centre.wav";
    // Another origin that would serve the file as well.
    LocalHttpServer other;
    ASSERT_TRUE (other.Start());
    other.SetRoute (movedPath, { 200, "audio/wav", CentreWav(), false, 0 });

    const struct
    {
        const char* name;
        LocalHttpServer::Route answer;
        bool followed;
    } cases[] = {
        { "an absolute path", redirect (movedPath), true },
        { "the same origin in full", redirect ("http://127.0.0.1:" + port + movedPath, 301), true },
        { "a relative path", redirect ("../../../moved/centre.wav", 307), true },
        { "another host", redirect ("http://localhost:" + port + movedPath), false },
        { "another port", redirect (other.GetBaseUrl().toStdString() + movedPath), false },
        { "another scheme", redirect ("file:///etc/passwd"), false },
        { "credentials before the host",
          redirect ("http://127.0.0.1:" + port + "@localhost:" + port + movedPath), false },
        { "a redirect to itself, for ever", redirect ("/ir/hall%20one/ir-2/centre.wav"), false },
    };

    for (const auto& c : cases)
    {
        Serve (movedPath, CentreWav(), "audio/wav");
        server.SetRoute ("/ir/hall%20one/ir-2/centre.wav", c.answer);
        TemporaryFolder otherRoot;
        const WebVessaCache cache (otherRoot.Get(), server.GetBaseUrl() + "/img", server.GetBaseUrl() + "/ir",
                                   TestLimits());
        server.ClearRequests();

        const auto cached = cache.CacheWebVessa (Select (Vessa ({}), Ir ("ir-2")));
        const auto requests = server.GetRequests();
        const auto reachedTarget = std::find (requests.begin(), requests.end(), movedPath) != requests.end()
                                   || !other.GetRequests().empty();

        EXPECT_EQ (cached.has_value(), c.followed) << c.name;
        EXPECT_EQ (reachedTarget, c.followed) << c.name;
        EXPECT_LE (requests.size(), 7u) << c.name;
    }
}

TEST (FileDownloadRedirects, StayOnTheOriginTheyCameFrom)
{
    const juce::URL from ("https://ir.example.org:8443/vessa/ir/centre.wav?v=2");

    const struct
    {
        const char* location;
        const char* expected; // nothing: refused
    } cases[] = {
        { "/other/centre.wav", "https://ir.example.org:8443/other/centre.wav" },
        { "left.wav", "https://ir.example.org:8443/vessa/ir/left.wav" },
        { "//ir.example.org:8443/x.wav", "https://ir.example.org:8443/x.wav" },
        { "HTTPS://IR.example.org:8443/x.wav", "HTTPS://IR.example.org:8443/x.wav" },
        { "http://ir.example.org:8443/x.wav", nullptr },
        { "http://ir.example.org/x.wav", nullptr },
        { "https://ir.example.org/x.wav", nullptr },
        { "https://ir.example.org.evil:8443/x.wav", nullptr },
        { "https://user@ir.example.org:8443/x.wav", nullptr },
        { "https://ir.example.org:8443@evil.org/x.wav", nullptr },
        { "//evil.org/x.wav", nullptr },
        { "ftp://ir.example.org:8443/x.wav", nullptr },
        { "file:///etc/passwd", nullptr },
        { "javascript:alert(1)", nullptr },
        { "/a b.wav", nullptr },
        { "/a\\b.wav", nullptr },
        { "", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto next = FileDownload::FollowRedirect (from, c.location);
        ASSERT_EQ (next.has_value(), c.expected != nullptr) << c.location;

        if (next.has_value())
        {
            EXPECT_EQ (next->toString (true), juce::String (c.expected)) << c.location;
        }
    }

    EXPECT_EQ (FileDownload::FollowRedirect (juce::URL ("http://h/a/b.wav"), "/c.wav")->toString (true),
               "http://h:80/c.wav");
}

TEST_F (WebVessaCacheTest, UnsafeIdentifiersAreRefusedBeforeAnythingIsWrittenOrRequested)
{
    const auto cache = MakeCache();
    const auto withVessaId = [this] (const std::string& id)
    {
        auto vessa = Vessa();
        vessa.vessaId = id;
        return Select (vessa, Ir ("ir-1"));
    };
    const auto withIr = [this] (const std::function<void (IrMetadata&)>& change)
    {
        auto ir = Ir ("ir-1");
        change (ir);
        return Select (Vessa(), ir);
    };
    auto escapingImage = Vessa ({ "../../../escaped" });

    const struct
    {
        const char* name;
        IrSelection selection;
    } cases[] = {
        { "vessa id ..", withVessaId ("..") },
        { "vessa id with a separator", withVessaId ("a/../../b") },
        { "vessa id with a backslash", withVessaId ("a\\b") },
        { "absolute vessa id", withVessaId ("/tmp/x") },
        { "empty vessa id", withVessaId ("") },
        { "image id climbing out", Select (escapingImage, Ir ("ir-1")) },
        { "IR id with a separator", withIr ([] (IrMetadata& ir) { ir.irId = "../other"; }) },
        { "no IR id", withIr ([] (IrMetadata& ir) { ir.irId.reset(); }) },
        { "relative path climbing out",
          withIr ([] (IrMetadata& ir) { ir.relativePath = "../../../escaped"; }) },
        { "absolute relative path", withIr ([] (IrMetadata& ir) { ir.relativePath = "/tmp/escaped"; }) },
        { "position entry climbing out",
          withIr ([] (IrMetadata& ir) { ir.positionMap->left = "../../../../escaped.wav"; }) },
        { "position entry with a separator",
          withIr ([] (IrMetadata& ir) { ir.positionMap->right = "sub/right.wav"; }) },
        // The framework reads a leading "~" as the home folder: each of these once wrote there.
        { "vessa id ~", withVessaId ("~") },
        { "IR id ~", withIr ([] (IrMetadata& ir) { ir.irId = "~"; }) },
        { "relative path ~", withIr ([] (IrMetadata& ir) { ir.relativePath = "~"; }) },
        { "relative path into the autostart folder",
          withIr ([] (IrMetadata& ir) { ir.relativePath = "~/.config/autostart"; }) },
        { "position entry ~", withIr ([] (IrMetadata& ir) { ir.positionMap->left = "~"; }) },
    };

    const ScopedHome home;
    for (const auto* path : { "/img/~/cover.jpeg", "/img/%7E/cover.jpeg" })
        Serve (path, jpeg, "image/jpeg");
    for (const auto* path :
         { "/ir/hall%20one/~/left.wav", "/ir/hall%20one/%7E/left.wav", "/ir/hall%20one/~/right.wav",
           "/ir/hall%20one/%7E/right.wav", "/ir/hall%20one/ir-1/~", "/ir/hall%20one/ir-1/%7E" })
        Serve (path, "RIFF", "audio/wav");

    for (const auto& c : cases)
    {
        EXPECT_FALSE (cache.CacheWebVessa (c.selection).has_value()) << c.name;
        EXPECT_TRUE (Snapshot (parent.Get()).empty()) << c.name;
        EXPECT_TRUE (TakeRequests().empty()) << c.name;
        EXPECT_TRUE (Snapshot (home.Get()).empty()) << c.name;
    }

    EXPECT_FALSE (cache.GetCachedWebVessa ("..", Origin()).has_value());
    EXPECT_FALSE (cache.GetCachedWebVessa ("~", std::nullopt).has_value());
    auto tilde = Vessa();
    tilde.vessaId = "~";
    EXPECT_FALSE (cache.GetVessaFolder (tilde).has_value());
    auto badOrigin = Vessa();
    badOrigin.origin = "http://127.0.0.1:1/../..";
    EXPECT_FALSE (cache.GetVessaFolder (badOrigin).has_value());
    EXPECT_FALSE (cache.GetCachedWebVessaImage (OriginKey(), "hall one", "../../x").has_value());
    EXPECT_FALSE (cache.GetCachedWebVessaImage ("..", "hall one", "cover").has_value());
}

TEST_F (WebVessaCacheTest, EachCatalogueKeepsItsOwnVessasUnderTheSameId)
{
    const auto cache = MakeCache();
    const auto ours = cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1")));
    ASSERT_TRUE (ours.has_value());
    TakeRequests();

    // Another catalogue's "hall one": nothing of it is cached, and it is never asked of this one.
    auto theirs = Vessa();
    theirs.origin = "https://other.example";
    theirs.title = "Their Hall";
    EXPECT_FALSE (cache.CacheWebVessa (Select (theirs, Ir ("ir-1"))).has_value());
    EXPECT_FALSE (cache.CacheWebVessa (Select (theirs, Ir ("ir-2"))).has_value());
    EXPECT_TRUE (TakeRequests().empty());

    // Once its files are there (cached while it was in force), it loads from them alone.
    const auto theirFolder = Root().getChildFile ("https_other.example").getChildFile ("hall one");
    ASSERT_TRUE (Snapshot (VessaFolder()).count ("impulse-responses/ir-1/left.wav"));
    ASSERT_TRUE (VessaFolder()
                     .getChildFile ("impulse-responses")
                     .copyDirectoryTo (theirFolder.getChildFile ("impulse-responses")));
    auto theirRecord = theirs;
    theirRecord.irs = { Ir ("ir-1") };
    ASSERT_TRUE (WriteVessaMetadata (theirFolder.getChildFile ("hall one.json"), theirRecord).wasOk());

    EXPECT_EQ (cache.CacheWebVessa (Select (theirs, Ir ("ir-1"))), theirRecord);
    EXPECT_TRUE (TakeRequests().empty());
    EXPECT_EQ (cache.GetVessaFolder (theirs), theirFolder);
    EXPECT_EQ (cache.GetCachedWebVessa ("hall one", "https://other.example"), theirRecord);
    EXPECT_EQ (cache.GetCachedWebVessa ("hall one", Origin()), ours);

    auto listed = cache.GetCachedWebVessas();
    std::sort (listed.begin(), listed.end(), [] (const auto& x, const auto& y) { return x.title < y.title; });
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0].origin, Origin());
    EXPECT_EQ (listed[1], theirRecord);

    // A record filed under a folder that is not its origin's is not listed.
    auto misfiled = theirRecord;
    misfiled.origin = "https://third.example";
    ASSERT_TRUE (WriteVessaMetadata (theirFolder.getChildFile ("hall one.json"), misfiled).wasOk());
    EXPECT_EQ (cache.GetCachedWebVessas().size(), 1u);
}

TEST_F (WebVessaCacheTest, VessasCachedBeforeOriginsWereKeptStayListedAndLoadable)
{
    // The old layout: root / vessaId, and a record without an origin.
    const auto oldFolder = Root().getChildFile ("hall one");
    auto old = Vessa();
    old.origin.reset();
    old.irs = { Ir ("ir-2") };
    ASSERT_TRUE (oldFolder.getChildFile ("impulse-responses/ir-2").createDirectory());
    ASSERT_TRUE (oldFolder.getChildFile ("impulse-responses/ir-2/centre.wav")
                     .replaceWithData (CentreWav().data(), CentreWav().size()));
    ASSERT_TRUE (WriteVessaMetadata (oldFolder.getChildFile ("hall one.json"), old).wasOk());
    // Raw bytes: a JPEG is no UTF-8 text, and the framework's decoder reads past such a buffer.
    ASSERT_TRUE (oldFolder.getChildFile ("images").createDirectory());
    ASSERT_TRUE (oldFolder.getChildFile ("images/cover.jpeg").replaceWithData (jpeg.data(), jpeg.size()));

    const auto cache = MakeCache();
    EXPECT_EQ (cache.GetCachedWebVessas(), std::vector<VessaMetadata> { old });
    EXPECT_EQ (cache.GetVessaFolder (old), oldFolder);
    EXPECT_EQ (cache.GetCachedWebVessaImage ("", "hall one", "cover"),
               oldFolder.getChildFile ("images/cover.jpeg"));

    auto unknown = Vessa();
    unknown.origin.reset();
    EXPECT_EQ (cache.CacheWebVessa (Select (unknown, Ir ("ir-2"))), old);
    // Of unknown origin, so never fetched: the catalogue in force may hold another "hall one".
    EXPECT_FALSE (cache.CacheWebVessa (Select (unknown, Ir ("ir-1"))).has_value());
    EXPECT_TRUE (TakeRequests().empty());

    // The same id from the catalogue in force is cached apart, and the old one stays.
    ASSERT_TRUE (cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1"))).has_value());
    EXPECT_EQ (cache.GetCachedWebVessas().size(), 2u);
    EXPECT_EQ (cache.GetCachedWebVessa ("hall one", std::nullopt), old);
}

TEST_F (WebVessaCacheTest, TheServersAreAskedForAtEachCaching)
{
    ContentServers inForce;
    const WebVessaCache cache (
        Root(), [&inForce] { return inForce; }, TestLimits());

    // No catalogue chosen: nothing can be fetched.
    EXPECT_FALSE (cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1"))).has_value());
    EXPECT_TRUE (TakeRequests().empty());

    inForce = { Origin() + "/api", Origin() + "/img", "", Origin() + "/ir" };
    EXPECT_TRUE (cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1"))).has_value());
    EXPECT_FALSE (TakeRequests().empty());
}

TEST_F (WebVessaCacheTest, ASelectionWithoutVessaIdFailsAtOnce)
{
    auto vessa = Vessa();
    vessa.vessaId.reset();
    EXPECT_FALSE (MakeCache().CacheWebVessa (Select (vessa, Ir ("ir-1"))).has_value());
    EXPECT_TRUE (TakeRequests().empty());
}

TEST_F (WebVessaCacheTest, ListingSkipsBrokenRecordsAndLookupsFindCachedFiles)
{
    const auto cache = MakeCache();
    ASSERT_TRUE (cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1"))).has_value());
    WriteText (Root().getChildFile ("broken/broken.json"), "{\"title\":");
    WriteText (Root().getChildFile ("other/other.json"),
               R"({"vessaType":"web","vessaId":"other","title":"Other","images":[],"irs":[]})");

    auto listed = cache.GetCachedWebVessas();
    std::sort (listed.begin(), listed.end(), [] (const auto& x, const auto& y) { return x.title < y.title; });
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0].title, "Hall One");
    EXPECT_EQ (listed[1].title, "Other");

    EXPECT_FALSE (cache.GetCachedWebVessa ("broken", std::nullopt).has_value());
    EXPECT_FALSE (cache.GetCachedWebVessa ("nothing", std::nullopt).has_value());
    EXPECT_EQ (cache.GetCachedWebVessaImage (OriginKey(), "hall one", "cover"),
               VessaFolder().getChildFile ("images/cover.jpeg"));
    EXPECT_FALSE (cache.GetCachedWebVessaImage (OriginKey(), "hall one", "plan").has_value());
}

TEST_F (WebVessaCacheTest, CancellingStopsWaitingAtTheNextPoll)
{
    LocalHttpServer::Route hang;
    hang.hang = true;
    server.SetRoute ("/ir/hall%20one/ir-1/left.wav", hang);
    auto patient = TestLimits();
    patient.stallTimeoutMilliseconds = 30000;
    const auto cache = MakeCache (patient);
    const auto started = std::chrono::steady_clock::now();

    EXPECT_FALSE (cache
                      .CacheWebVessa (Select (Vessa(), Ir ("ir-1")),
                                      [&started] {
                                          return std::chrono::steady_clock::now() - started
                                                 > std::chrono::milliseconds (300);
                                      })
                      .has_value());
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (2));
    EXPECT_TRUE (Snapshot (parent.Get()).count ("vessas") == 1 && Snapshot (Root()).empty());
}

TEST_F (WebVessaCacheTest, LoadsOfOneVessaFinishingTogetherKeepEachOthersIrs)
{
    const auto cache = MakeCache();
    bool nested = false;

    // While the first IR downloads, a second load of the same vessa completes.
    const auto first = cache.CacheWebVessa (
        Select (Vessa(), Ir ("ir-1")),
        [&]
        {
            if (!std::exchange (nested, true))
            {
                EXPECT_TRUE (cache.CacheWebVessa (Select (Vessa(), Ir ("ir-2"))).has_value());
            }
            return false;
        });

    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->irs, (std::vector<IrMetadata> { Ir ("ir-2"), Ir ("ir-1") }));
    EXPECT_EQ (cache.GetCachedWebVessa ("hall one", Origin())->irs, first->irs);
}

TEST_F (WebVessaCacheTest, AVessaWhoseRecordCannotBeWrittenIsNotCached)
{
    const auto cache = MakeCache();

    // Something that is not a file stands where the record goes: the downloads succeed, the write
    // cannot, and the vessa must not count as cached.
    ASSERT_TRUE (VessaFolder().getChildFile ("hall one.json").getChildFile ("keep").create());

    EXPECT_FALSE (cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1"))).has_value());
    EXPECT_FALSE (cache.GetCachedWebVessa ("hall one", Origin()).has_value());
}
