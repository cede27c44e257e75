#include "library/LoadController.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include "LibraryTestSupport.h"
#include "ir/IrTestSupport.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

namespace
{
using namespace LibraryTestSupport;
using namespace IrTestSupport;

juce::AudioBuffer<float> Decay (int channels, float sign)
{
    juce::AudioBuffer<float> ir (channels, 4800);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (channel, i,
                          sign * std::exp (-0.001f * static_cast<float> (i)) * (i % 5 == 0 ? 0.5f : -0.1f));
    return ir;
}

/** A processor whose library lives in a temporary folder, a user vessa with two IRs ("A" and "B")
    there, a content server with one web vessa, and a load controller of the test's own on a
    single-thread pool, so the test can hold its jobs back. */
struct LoadControllerTest : testing::Test
{
    void SetUp() override
    {
        for (const char* name : { "A", "B" })
            ASSERT_TRUE (
                userVessa.Get().getChildFile ("impulse_responses").getChildFile (name).createDirectory());

        for (const char* name : { "A", "B" })
            ASSERT_TRUE (WriteAudioFile (userVessa.Get()
                                             .getChildFile ("impulse_responses")
                                             .getChildFile (name)
                                             .getChildFile ("centre.wav"),
                                         Decay (2, name[0] == 'A' ? 1.0f : -1.0f), 48000.0));

        const auto wav = juce::File::createTempFile (".wav");
        ASSERT_TRUE (WriteAudioFile (wav, Decay (2, 1.0f), 48000.0));
        ASSERT_TRUE (serverStarted);
        server.SetFile ("/ir/web-1/ir-1/centre.wav", wav, "audio/wav");
        wav.deleteFile();

        connections.emplace_back (controller.loadingIrChanged.connect ([this] { ++loadingChanges; }));
        connections.emplace_back (controller.currentIrChanged.connect ([this] { ++currentChanges; }));
        connections.emplace_back (controller.cachedWebVessaUpdated.connect (
            [this] (const VessaMetadata& vessa) { cached.push_back (vessa); }));
    }

    IrSelection User (const std::string& irTitle) const
    {
        return LibraryTestSupport::UserIrSelection (userVessa.Get(), "Mine", irTitle);
    }

    IrSelection Web() const { return LibraryTestSupport::WebIrSelection (server.GetBaseUrl().toStdString()); }

    /** Where the cache keeps Web(): below the folder of the test server's origin. */
    juce::File WebVessaFolder() const
    {
        return vessasFolder.Get()
            .getChildFile ("vessas")
            .getChildFile (CatalogueAddress::Parse (server.GetBaseUrl().toStdString())->GetCacheKey())
            .getChildFile ("web-1");
    }

    /** Starts a load whose result lands in `results` (in the order the callbacks arrive). */
    void Load (const IrSelection& selection)
    {
        controller.Load (selection,
                         [this] (bool loaded)
                         {
                             EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
                             results.push_back (loaded);
                         });
    }

    bool WaitForResults (size_t count)
    {
        return PumpUntil ([&] { return results.size() >= count; }) && (Pump (30), true);
    }

    TemporaryFolder vessasFolder, userVessa;
    LocalHttpServer server;
    const bool serverStarted = server.Start();
    AudioPluginAudioProcessor processor { vessasFolder.Get() };
    static DownloadLimits QuickLimits()
    {
        DownloadLimits limits;
        limits.stallTimeoutMilliseconds = 1000;
        limits.pollIntervalMilliseconds = 20;
        return limits;
    }

    WebVessaCache webVessas { vessasFolder.Get().getChildFile ("vessas"), server.GetBaseUrl() + "/img",
                              server.GetBaseUrl() + "/ir", QuickLimits() };
    juce::ThreadPool pool { 1 };
    LoadController controller { pool, processor.GetCore().irController, webVessas };

    std::vector<boost::signals2::scoped_connection> connections;
    std::vector<bool> results;
    std::vector<VessaMetadata> cached;
    int loadingChanges = 0, currentChanges = 0;
};
} // namespace

TEST_F (LoadControllerTest, OnlyTheLastOfTwoQuickLoadsBecomesCurrent)
{
    auto* blocker = new BlockingJob();
    pool.addJob (blocker, true);
    blocker->started.wait (-1);

    Load (User ("A"));
    Load (User ("B"));
    EXPECT_EQ (controller.GetLoadingIr(), User ("B"));
    EXPECT_FALSE (controller.GetCurrentIr().has_value());
    blocker->release.signal();

    ASSERT_TRUE (WaitForResults (2));
    EXPECT_EQ (results, (std::vector<bool> { true, true }))
        << "the superseded load reports its (absent) fetch";
    EXPECT_EQ (controller.GetCurrentIr(), User ("B"));
    EXPECT_FALSE (controller.GetLoadingIr().has_value());
    EXPECT_EQ (currentChanges, 1);
    EXPECT_EQ (loadingChanges, 3) << "set, set, cleared";
    EXPECT_EQ (processor.GetCore().irController.GetState().irPath,
               userVessa.Get().getChildFile ("impulse_responses/B").getFullPathName().toStdString());
}

TEST_F (LoadControllerTest, ARecordThatCannotBeLocatedOrReadFailsAndKeepsTheCurrentIr)
{
    Load (User ("A"));
    ASSERT_TRUE (WaitForResults (1));
    ASSERT_EQ (controller.GetCurrentIr(), User ("A"));
    const auto irPath = processor.GetCore().irController.GetState().irPath;

    // The web rows name a vessa already in the cache, so only where it is looked for is wrong.
    const auto web = [this] (const std::string& id)
    {
        auto selection = User ("B");
        selection.vessa.vessaType = VessaType::web;
        selection.vessa.vessaId = id;
        selection.vessa.pathAttribute.reset();
        return selection;
    };
    const struct
    {
        const char* name;
        std::function<void (IrSelection&)> damage;
    } cases[] = {
        { "missing file",
          [] (IrSelection& s)
          {
              s.ir.positionMap->centre = "gone.wav";
          } },
        { "user vessa without a folder",
          [] (IrSelection& s)
          {
              s.vessa.pathAttribute.reset();
          } },
        { "user vessa with a relative folder",
          [] (IrSelection& s)
          {
              s.vessa.pathAttribute = "relative/folder";
          } },
        { "no channel format",
          [] (IrSelection& s)
          {
              s.ir.channelFormat.reset();
          } },
        { "no position map",
          [] (IrSelection& s)
          {
              s.ir.positionMap.reset();
          } },
        { "IR folder climbing out of the vessa",
          [] (IrSelection& s)
          {
              s.ir.relativePath = "../../etc";
          } },
        { "absolute IR folder",
          [] (IrSelection& s)
          {
              s.ir.relativePath = "/etc";
          } },
        { "file outside the IR folder",
          [] (IrSelection& s)
          {
              s.ir.positionMap->centre = "../A/centre.wav";
          } },
        { "web vessa without an id",
          [&] (IrSelection& s)
          {
              s = web ("x");
              s.vessa.vessaId.reset();
          } },
        { "web vessa id climbing out of the cache",
          [&] (IrSelection& s)
          {
              s = web ("..");
          } },
        { "web vessa id naming a subfolder",
          [&] (IrSelection& s)
          {
              s = web ("web-1/images");
          } },
    };

    for (const auto& c : cases)
    {
        auto broken = User ("B");
        c.damage (broken);
        Load (broken);
        ASSERT_TRUE (WaitForResults (results.size() + 1)) << c.name;
        EXPECT_FALSE (results.back()) << c.name;
        EXPECT_EQ (controller.GetCurrentIr(), User ("A")) << c.name;
        EXPECT_FALSE (controller.GetLoadingIr().has_value()) << c.name;
        EXPECT_EQ (processor.GetCore().irController.GetState().irPath, irPath) << c.name;
    }

    EXPECT_EQ (currentChanges, 1);
}

TEST_F (LoadControllerTest, AWebVessaIsFetchedAnnouncedAndLoaded)
{
    auto failing = Web();
    failing.ir.irId = "ir-404";
    failing.ir.relativePath = "impulse-responses/ir-404";
    Load (failing);
    ASSERT_TRUE (WaitForResults (1));
    EXPECT_EQ (results, std::vector<bool> { false });
    EXPECT_TRUE (cached.empty());
    EXPECT_FALSE (controller.GetLoadingIr().has_value());

    Load (Web());
    ASSERT_TRUE (WaitForResults (2));
    EXPECT_TRUE (results[1]);
    ASSERT_EQ (cached.size(), 1u);
    EXPECT_EQ (cached[0].vessaId, Web().vessa.vessaId);
    EXPECT_EQ (cached[0].irs, std::vector<IrMetadata> { Web().ir });
    EXPECT_EQ (controller.GetCurrentIr(), Web());
    EXPECT_EQ (processor.GetCore().irController.GetState().irPath,
               WebVessaFolder().getChildFile ("impulse-responses/ir-1").getFullPathName().toStdString());
}

TEST_F (LoadControllerTest, ANewerLoadEndsTheFetchOfTheRunningOne)
{
    LocalHttpServer::Route hang;
    hang.hang = true;
    server.SetRoute ("/ir/web-1/ir-1/centre.wav", hang);
    // The old limit over a whole load would have held the newer one up for its full length.
    auto patientLimits = QuickLimits();
    patientLimits.stallTimeoutMilliseconds = 60000;
    WebVessaCache patient (vessasFolder.Get().getChildFile ("vessas"), server.GetBaseUrl() + "/img",
                           server.GetBaseUrl() + "/ir", patientLimits);
    LoadController loader (pool, processor.GetCore().irController, patient);
    std::vector<bool> loaded;
    loader.Load (Web(), [&loaded] (bool result) { loaded.push_back (result); });
    ASSERT_TRUE (PumpUntil ([this] { return !server.GetRequests().empty(); }));

    const auto started = std::chrono::steady_clock::now();
    loader.Load (User ("A"), [&loaded] (bool result) { loaded.push_back (result); });
    ASSERT_TRUE (PumpUntil ([&loaded] { return loaded.size() == 2; }, 5000));

    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (3));
    EXPECT_EQ (loaded, (std::vector<bool> { true, true })) << "the given-up load was superseded, not failed";
    EXPECT_EQ (loader.GetCurrentIr(), User ("A"));
    EXPECT_FALSE (patient.GetCachedWebVessa ("web-1", Web().vessa.origin).has_value());
}

TEST_F (LoadControllerTest, ACachedIrThatNoLongerReadsIsFetchedAgainAtTheNextLoad)
{
    Load (Web());
    ASSERT_TRUE (WaitForResults (1));
    ASSERT_TRUE (results[0]);
    const auto cachedFile = WebVessaFolder().getChildFile ("impulse-responses/ir-1/centre.wav");
    ASSERT_TRUE (cachedFile.existsAsFile());

    // Damaged on disk after it was cached: the load fails, and the record stops listing it.
    ASSERT_TRUE (cachedFile.replaceWithText ("RIFF and nothing after"));
    server.ClearRequests();
    Load (Web());
    ASSERT_TRUE (WaitForResults (2));
    EXPECT_FALSE (results[1]);
    EXPECT_TRUE (server.GetRequests().empty()) << "still listed as cached when this load began";
    ASSERT_TRUE (webVessas.GetCachedWebVessa ("web-1", Web().vessa.origin).has_value());
    EXPECT_TRUE (webVessas.GetCachedWebVessa ("web-1", Web().vessa.origin)->irs.empty());

    Load (Web());
    ASSERT_TRUE (WaitForResults (3));
    EXPECT_TRUE (results[2]);
    EXPECT_EQ (server.GetRequests(), std::vector<std::string> { "/ir/web-1/ir-1/centre.wav" });
    EXPECT_EQ (webVessas.GetCachedWebVessa ("web-1", Web().vessa.origin)->irs,
               std::vector<IrMetadata> { Web().ir });
    EXPECT_EQ (controller.GetCurrentIr(), Web());
}

TEST_F (LoadControllerTest, DestroyingTheControllerGivesUpAFetchAtOnce)
{
    LocalHttpServer::Route hang;
    hang.hang = true;
    server.SetRoute ("/ir/web-1/ir-1/centre.wav", hang);
    WebVessaCache patient (vessasFolder.Get().getChildFile ("vessas"), server.GetBaseUrl() + "/img",
                           server.GetBaseUrl() + "/ir");
    auto loader = std::make_unique<LoadController> (pool, processor.GetCore().irController, patient);
    loader->Load (Web(), [] (bool) {});
    ASSERT_TRUE (PumpUntil ([this] { return !server.GetRequests().empty(); }));

    const auto started = std::chrono::steady_clock::now();
    loader.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (2));
    Pump (50); // posted signals of the destroyed controller are dropped
}

TEST_F (LoadControllerTest, ValidTargetFormatsFollowThePrepareStepOnTheMessageThread)
{
    auto& core = processor.GetCore();
    std::vector<bool> onMessageThread;
    const boost::signals2::scoped_connection connection =
        core.loadController.validTargetFormatsChanged.connect (
            [&onMessageThread]
            { onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread()); });

    EXPECT_TRUE (core.loadController.GetValidTargetFormats().empty());
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (core.loadController.GetValidTargetFormats(),
               (std::vector<TargetFormat> { TargetFormat::stereo, TargetFormat::trueStereo }));
    EXPECT_EQ (onMessageThread, std::vector<bool> { true });

    std::thread host ([&core] { core.loadController.SetValidTargetFormats ({ TargetFormat::mono }); });
    host.join();
    Pump (30);
    EXPECT_EQ (onMessageThread, (std::vector<bool> { true, true }));
    EXPECT_EQ (core.loadController.GetValidTargetFormats(), std::vector<TargetFormat> { TargetFormat::mono });
}
