#include "library/WebVessaCache.h"

#include "LibraryTestSupport.h"
#include "ScopedHome.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using namespace LibraryTestSupport;

const std::string jpeg = std::string ("\xFF\xD8\xFF\xE0", 4) + "a small picture";

/** A content server on 127.0.0.1 with one web vessa ("hall one": two images, three IRs), and a
    cache in a temporary folder. The image server lives under /img and the IR server under /ir. */
struct WebVessaCacheTest : testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (server.Start());
        Serve ("/img/hall%20one/cover.jpeg", jpeg, "image/jpeg");
        Serve ("/img/hall%20one/plan.jpeg", jpeg + "2", "image/jpeg");
        Serve ("/ir/hall%20one/ir-1/left.wav", "RIFF left", "audio/wav");
        Serve ("/ir/hall%20one/ir-1/right.wav", "RIFF right", "audio/wav");
        Serve ("/ir/hall%20one/ir-2/centre.wav", "RIFF centre", "audio/wav");
    }

    void Serve (const std::string& path, const std::string& body, const std::string& type)
    {
        LocalHttpServer::Route route;
        route.body = body;
        route.contentType = type;
        server.SetRoute (path, route);
    }

    WebVessaCache MakeCache (int timeoutMilliseconds = 10000) const
    {
        return WebVessaCache (Root(), server.GetBaseUrl() + "/img", server.GetBaseUrl() + "/ir",
                              timeoutMilliseconds);
    }

    juce::File Root() const { return parent.Get().getChildFile ("vessas"); }
    juce::File VessaFolder() const { return Root().getChildFile ("hall one"); }

    static VessaMetadata Vessa (std::vector<std::string> imageIds = { "cover" })
    {
        VessaMetadata vessa;
        vessa.vessaType = VessaType::web;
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
    EXPECT_EQ (VessaFolder().getChildFile ("impulse-responses/ir-1/right.wav").loadFileAsString(),
               "RIFF right");

    // A second IR of the cached vessa downloads only its own files.
    const auto second = cache.CacheWebVessa (Select (Vessa(), Ir ("ir-2")));
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (TakeRequests(), std::vector<std::string> { "/ir/hall%20one/ir-2/centre.wav" });
    EXPECT_EQ (second->irs, (std::vector<IrMetadata> { Ir ("ir-1"), Ir ("ir-2") }));
    EXPECT_EQ (cache.GetCachedWebVessa ("hall one"), second);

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
    EXPECT_TRUE (cache.GetCachedWebVessaImage ("hall one", "plan").has_value());
}

TEST_F (WebVessaCacheTest, AFailedDownloadLeavesTheCacheExactlyAsItWas)
{
    const auto cache = MakeCache (1500);
    ASSERT_TRUE (cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1"))).has_value());

    LocalHttpServer::Route html;
    html.contentType = "text/html; charset=utf-8";
    html.body = "<html><body>Sorry</body></html>";
    auto htmlAsFile = html;
    htmlAsFile.contentType = "audio/wav";
    htmlAsFile.body = "\n  <!DOCTYPE html><html><body>Sorry</body></html>";
    LocalHttpServer::Route truncated;
    truncated.body = std::string (100000, 'x');
    truncated.truncateTo = 1000;
    LocalHttpServer::Route failing;
    failing.status = 500;
    failing.body = "oops";
    LocalHttpServer::Route hang;
    hang.hang = true;

    const struct
    {
        const char* name;
        std::optional<LocalHttpServer::Route> route; // none: 404
    } cases[] = {
        { "404", std::nullopt },
        { "an HTML page", html },
        { "an HTML page sent as a file", htmlAsFile },
        { "a truncated body", truncated },
        { "a server error", failing },
        { "no answer", hang },
    };

    for (const auto& c : cases)
    {
        server.SetRoute ("/ir/hall%20one/ir-2/centre.wav",
                         c.route.value_or (LocalHttpServer::Route { 404, "text/plain", "", false, 0 }));
        // The new image downloads fine; it must not enter the cache either.
        const auto before = Snapshot (Root());
        const auto started = std::chrono::steady_clock::now();

        EXPECT_FALSE (cache.CacheWebVessa (Select (Vessa ({ "cover", "plan" }), Ir ("ir-2"))).has_value())
            << c.name;
        EXPECT_EQ (Snapshot (Root()), before) << c.name;
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5)) << c.name;
    }

    EXPECT_EQ (cache.GetCachedWebVessa ("hall one")->irs, std::vector<IrMetadata> { Ir ("ir-1") });
}

TEST_F (WebVessaCacheTest, UnsafeIdentifiersAreRefusedBeforeAnythingIsWrittenOrRequested)
{
    const auto cache = MakeCache();
    const auto withVessaId = [] (const std::string& id)
    {
        auto vessa = Vessa();
        vessa.vessaId = id;
        return Select (vessa, Ir ("ir-1"));
    };
    const auto withIr = [] (const std::function<void (IrMetadata&)>& change)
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

    EXPECT_FALSE (cache.GetCachedWebVessa ("..").has_value());
    EXPECT_FALSE (cache.GetCachedWebVessa ("~").has_value());
    EXPECT_FALSE (cache.GetVessaFolder ("~").has_value());
    EXPECT_FALSE (cache.GetCachedWebVessaImage ("hall one", "../../x").has_value());
    EXPECT_FALSE (cache.GetCachedWebVessaImage ("..", "cover").has_value());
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

    EXPECT_FALSE (cache.GetCachedWebVessa ("broken").has_value());
    EXPECT_FALSE (cache.GetCachedWebVessa ("nothing").has_value());
    EXPECT_EQ (cache.GetCachedWebVessaImage ("hall one", "cover"),
               VessaFolder().getChildFile ("images/cover.jpeg"));
    EXPECT_FALSE (cache.GetCachedWebVessaImage ("hall one", "plan").has_value());
}

TEST_F (WebVessaCacheTest, CancellingStopsWaitingAtTheNextPoll)
{
    LocalHttpServer::Route hang;
    hang.hang = true;
    server.SetRoute ("/ir/hall%20one/ir-1/left.wav", hang);
    const auto cache = MakeCache (30000);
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
    EXPECT_EQ (cache.GetCachedWebVessa ("hall one")->irs, first->irs);
}

TEST_F (WebVessaCacheTest, AVessaWhoseRecordCannotBeWrittenIsNotCached)
{
    const auto cache = MakeCache();

    // Something that is not a file stands where the record goes: the downloads succeed, the write
    // cannot, and the vessa must not count as cached.
    ASSERT_TRUE (VessaFolder().getChildFile ("hall one.json").getChildFile ("keep").create());

    EXPECT_FALSE (cache.CacheWebVessa (Select (Vessa(), Ir ("ir-1"))).has_value());
    EXPECT_FALSE (cache.GetCachedWebVessa ("hall one").has_value());
}
