/*
 * Tests drive the editor's page bridge end to end, the way the web page would. A fixture builds a
 * processor from temporary preferences and cache folders, a local HTTP content server, fake file
 * choosers and a recorder of revealed folders, then opens the editor and connects a page socket to
 * its bridge. Each test sends JSON "call" messages with rising ids and waits for the "complete"
 * message with the same id, while "event" messages that arrive meanwhile are collected for later
 * checks. HoldLoads keeps every loading-pool worker busy, so a load stays visibly in progress
 * until ReleaseLoads.
 */
#include "PageClient.h"

#include "editor/AudioPluginAudioProcessorEditor.h"
#include "ir/IrTestSupport.h"
#include "library/LibraryTestSupport.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;

namespace
{
using LibraryTestSupport::FakeChooser;
using LibraryTestSupport::Snapshot;
using LibraryTestSupport::TemporaryFolder;

/** What the content server sends as the web vessa's cover: the cache keeps only whole JPEGs. */
const std::string coverJpeg =
    std::string ("\xFF\xD8\xFF\xE0", 4) + "cover bytes" + std::string ("\xFF\xD9", 2);

// Builds a two-channel, 4800-sample buffer (0.1 s at 48 kHz) under an exponential envelope: every
// third sample is +0.5 times the envelope and the others are -0.2 times it. For example, sample 3
// is 0.5 * exp(-0.006) ≈ 0.497, and sample 1000 (1000 % 3 == 1) is -0.2 * exp(-2) ≈ -0.027.
juce::AudioBuffer<float> Decay()
{
    juce::AudioBuffer<float> ir (2, 4800);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (channel, i,
                          std::exp (-0.002f * static_cast<float> (i)) * (i % 3 == 0 ? 0.5f : -0.2f));

    return ir;
}

// The page protocol carries paths as JSON strings, so every expected path is compared in this
// full-path text form.
std::string PathText (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

/** A processor whose preferences and cache live in a temporary folder, with one user folder that
    holds the vessa "Hall" (IR "A"), a content server in the catalogue's layout with the web vessa
    "web-1", choosers and a file manager the test answers in the user's place, the editor, and a
    page connected to the editor's bridge. */
struct RelayFixture
{
    // The library on disk is written before the processor exists, so the processor finds it when
    // it is built: the Hall vessa with its IR file and metadata, a loose sound.wav that the server
    // also serves as the web IR, and preferences.json listing the user folder.
    RelayFixture()
    {
        const auto wav = userFolder.Get().getChildFile ("sound.wav");
        hall = userFolder.Get().getChildFile ("Hall");
        // createDirectory also creates the missing parent folders. The folder and file names must
        // match HallSelection's relativePath "impulse_responses/A" and its position map
        // "centre.wav", or loads of that selection fail.
        EXPECT_TRUE (hall.getChildFile ("impulse_responses").getChildFile ("A").createDirectory());
        EXPECT_TRUE (IrTestSupport::WriteAudioFile (
            hall.getChildFile ("impulse_responses").getChildFile ("A").getChildFile ("centre.wav"), Decay(),
            48000.0));
        EXPECT_TRUE (IrTestSupport::WriteAudioFile (wav, Decay(), 48000.0));
        // The metadata comes from HallSelection itself, so get_user_vessas_native reports the same
        // title and path that the tests compare against.
        EXPECT_TRUE (WriteVessaMetadata (hall.getChildFile ("Hall.json"), HallSelection().vessa).wasOk());
        LibraryTestSupport::WriteText (config.Get().getChildFile ("preferences.json"),
                                       json { { "userPaths", { PathText (userFolder.Get()) } } }.dump());

        // The server must be running before GetBaseUrl feeds the content servers and the served
        // routes.
        EXPECT_TRUE (server.Start());
        // These two paths follow the web selection's catalogue layout. The web-vessa test expects
        // exactly these two requests after one load.
        server.SetFile ("/irs/web-1/ir-1/centre.wav", wav, "audio/wav");
        server.SetRoute ("/images/web-1/cover.jpeg", { 200, "image/jpeg", coverJpeg });

        PluginSettings settings;
        // All four content servers sit below the server's origin with no catalogue.
        // get_content_servers_native is expected to report api, images, profiles and irs below
        // that origin and an empty catalogue.
        settings.contentServers = ContentServers::AtOrigin (server.GetBaseUrl());
        // The caller owns each chooser through the unique_ptr, and only a raw pointer is kept
        // here, in creation order. PreferencesChooser relies on index 0 being the chooser made
        // with the processor.
        settings.makeFileChooser = [this]
        {
            auto chooser = std::make_unique<FakeChooser>();
            choosers.push_back (chooser.get());
            return chooser;
        };
        // The folder is recorded instead of opening a file manager, so the reveal cases can count
        // and compare the entries.
        settings.revealFolder = [this] (const juce::File& folder)
        {
            revealed.push_back (folder);
        };

        processor = std::make_unique<AudioPluginAudioProcessor> (config.Get(), std::move (settings));
        // A maximum block of 1024 is what get_block_sizes_native is expected to report as both
        // maximum and current.
        processor->prepareToPlay (48000.0, 1024);
        OpenEditor();
    }

    // Order matters here. Held pool jobs spin until releaseLoads is set, so the flag is set before
    // the processor and its pool are torn down. The page and the editor go before the processor
    // they refer to, and the server stops last.
    ~RelayFixture()
    {
        ReleaseLoads();
        CloseEditor();
        processor->releaseResources();
        processor.reset();
        server.Stop();
    }

    // The lambdas given to the settings capture this, so a copy or move would leave them pointing
    // at the old fixture.
    RelayFixture (const RelayFixture&) = delete;
    RelayFixture& operator= (const RelayFixture&) = delete;

    PluginCore& Core() { return processor->GetCore(); }
    /** The chooser of the preferences (made with the processor) and the user-vessa form's (made with
        the newest editor), once a call has opened it. */
    FakeChooser& PreferencesChooser() { return WaitUntilOpen (*choosers.at (0)); }
    // back() is the most recently made chooser, the one made by the newest editor. It changes
    // after each OpenEditor.
    FakeChooser& UserVessasChooser() { return WaitUntilOpen (*choosers.back()); }

    // A FakeChooser shows that it is open by having its done callback set. On timeout a failure is
    // recorded and a no-op callback is installed, so a later Answer does not invoke an empty
    // function.
    FakeChooser& WaitUntilOpen (FakeChooser& chooser)
    {
        // Pumping keeps reading the page while waiting, so events are kept rather than left unread
        // on the socket.
        PumpUntil ([&chooser] { return chooser.done != nullptr; });
        EXPECT_NE (chooser.done, nullptr) << "no chooser is open";

        if (chooser.done == nullptr)
            chooser.done = [] (const juce::File&) {
            };

        return chooser;
    }

    // Making the editor also makes its bridge. The page connects to the bridge's port with a
    // target below the resource-provider root and an origin built from the same loopback port.
    void OpenEditor()
    {
        editor = std::make_unique<AudioPluginAudioProcessorEditor> (*processor, Core());
        auto& bridge = editor->GetBridge();
        const auto root = bridge.getResourceProviderRoot().toStdString();
        page = PageClient::Socket::Open (bridge.GetPort(),
                                         { PageClient::TargetBelow (root, "bridge"),
                                           {},
                                           "http://127.0.0.1:" + std::to_string (bridge.GetPort()) });
        // ASSERT inside a void function only returns early; the caller goes on with a null page.
        ASSERT_NE (page, nullptr);
        // The first message on a new connection is discarded, so Await sees only completions and
        // events.
        page->Receive(); // the greeting
        // Waits up to 2 s on io until the bridge itself reports the page as connected, not just
        // the socket as open.
        PageClient::WaitFor (
            io, [&] { return bridge.IsPageConnected(); }, 2s);
        // What the signals of the set-up announced is not what the tests look for.
        PumpFor (50ms);
        // Events from start-up are dropped after a short pump, so each test sees only what its own
        // calls cause.
        events.clear();
    }

    // The page socket closes before the editor and bridge that serve it.
    void CloseEditor()
    {
        page.reset();
        editor.reset();
    }

    /** Sends a call; its "args" are given as the page would send them. */
    std::int64_t Send (const std::string& name, const json& args)
    {
        // Ids keep rising across OpenEditor and never restart within one fixture. That is why the
        // closed-editor test can ask for ids 1 and 2 and know they belong to the old page's calls.
        page->Send (
            json { { "type", "call" }, { "id", ++lastId }, { "name", name }, { "args", args } }.dump());
        return lastId;
    }

    /** The completion of call `id` ({"result":...} or {"error":...}), or null when none came in
        time; events that arrive meanwhile are kept in `events`. */
    json Await (std::int64_t id, std::chrono::milliseconds timeout = 10s)
    {
        // Reads in 50 ms slices until the deadline. Events are kept, the matching completion is
        // returned, and anything else is dropped, including completions for other ids.
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (std::chrono::steady_clock::now() < deadline)
        {
            const auto text = page->Receive (50ms);

            if (!text)
                continue;

            // Text that is not JSON throws out of the test here.
            auto message = json::parse (*text);

            if (message.value ("type", "") == "event")
                events.push_back (message);
            else if (message.value ("type", "") == "complete" && message.value ("id", -1) == id)
                return message;
        }

        // A null json compares equal to nullptr, which the tests use to mean no answer came.
        return nullptr;
    }

    // The default of no arguments is an empty JSON array, as the page sends for argument-less
    // calls.
    json Call (const std::string& name, const json& args = json::array())
    {
        return Await (Send (name, args));
    }

    /** A call's result parsed from its JSON text. */
    json CallForJson (const std::string& name, const json& args = json::array())
    {
        // Many calls answer with JSON text inside the result string, so the text is parsed a
        // second time. A missing or non-string result records a failure and yields null.
        const auto answer = Call (name, args);
        EXPECT_TRUE (answer.contains ("result") && answer["result"].is_string()) << name << ": " << answer;
        return answer.contains ("result") && answer["result"].is_string()
                   ? json::parse (answer["result"].get<std::string>())
                   : json();
    }

    /** Keeps the page reading (events go to `events`) and the message loop running until
        `condition` holds or the time is up. */
    bool PumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
    {
        // The condition is checked before each read, so one that already holds returns at once.
        // Each pass waits at most 10 ms. Non-event messages are dropped, so a completion that
        // arrives while pumping is lost to a later Await.
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            if (const auto text = page->Receive (10ms))
                if (auto message = json::parse (*text); message.value ("type", "") == "event")
                    events.push_back (message);
        }

        return true;
    }

    void PumpFor (std::chrono::milliseconds time)
    {
        // The condition never holds, so this always runs the full time and its false result is
        // ignored.
        PumpUntil ([] { return false; }, time);
    }

    /** The payloads of the events with this name, parsed, in order of arrival. */
    std::vector<json> EventsNamed (const std::string& name) const
    {
        // A payload may be JSON text or an already structured value. Both come out structured, so
        // tests compare them with json literals.
        std::vector<json> payloads;

        for (const auto& event : events)
            if (event.value ("name", "") == name)
                payloads.push_back (event.at ("payload").is_string()
                                        ? json::parse (event.at ("payload").get<std::string>())
                                        : event.at ("payload"));

        return payloads;
    }

    // Mirrors the files written in the constructor. The trailing slash on pathAttribute is what
    // get_user_vessas_native echoes back, and u8path keeps non-ASCII characters of the temporary
    // path intact.
    IrSelection HallSelection() const
    {
        IrSelection selection;
        selection.vessa.title = "Hall";
        selection.vessa.pathAttribute = std::filesystem::u8path (PathText (hall) + "/");
        selection.ir.title = "A";
        selection.ir.channelFormat = ChannelFormat::stereo;
        selection.ir.positionMap = PositionMap { std::string ("centre.wav"), std::nullopt, std::nullopt };
        selection.ir.relativePath = "impulse_responses/A";
        selection.vessa.irs = { selection.ir };
        selection.targetFormat = TargetFormat::stereo;
        return selection;
    }

    // Adding a cover image with id "cover" makes a load fetch /images/web-1/cover.jpeg besides the
    // IR. The web test checks both requests.
    IrSelection WebSelection() const
    {
        auto selection = LibraryTestSupport::WebIrSelection (server.GetBaseUrl().toStdString());
        selection.vessa.images = { { "cover", "" } };
        selection.vessa.coverImageId = "cover";
        selection.ir.title = "One";
        return selection;
    }

    /** The argument of load_ir_native: the selection's JSON text. */
    static json LoadArgs (const IrSelection& selection) { return json::array ({ json (selection).dump() }); }

    /** Holds every worker of the loading pool, so a load stays queued until Release. */
    void HoldLoads()
    {
        // One spinning job is added per pool thread, so a load queued after them cannot start
        // until ReleaseLoads. It must be called before the load is sent, and each job rechecks the
        // flag every 1 ms.
        for (int i = 0; i < Core().loadingThreadPool.getNumThreads(); ++i)
            Core().loadingThreadPool.addJob (
                [this]
                {
                    while (!releaseLoads)
                        std::this_thread::sleep_for (1ms);
                });
    }

    // The flag is atomic because the pool threads read it while the test thread sets it.
    void ReleaseLoads() { releaseLoads = true; }

    // The io context is what PageClient::WaitFor runs on while OpenEditor waits for the page to
    // connect.
    boost::asio::io_context io;
    TemporaryFolder config, userFolder;
    juce::File hall;
    LocalHttpServer server;
    // These pointers do not own the choosers; each owner is whoever called makeFileChooser.
    std::vector<FakeChooser*> choosers;
    std::vector<juce::File> revealed;
    std::atomic<bool> releaseLoads { false };
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
    std::unique_ptr<PageClient::Socket> page;
    // Only Await and PumpUntil append to the list; tests clear or filter it themselves.
    std::vector<json> events;
    // Holds the id given to the last call sent, starting from 0, so the first call gets id 1.
    std::int64_t lastId = 0;
};
} // namespace

TEST (Relays, EveryFunctionAnswersItsShape)
{
    // The cases below run in order and share state. add_user_path adds "added", which the removal
    // cases then take out. The reveal cases count entries cumulatively. The block size of 256 and
    // the Hall load are checked after the loop.
    RelayFixture fixture;
    const auto user = PathText (fixture.userFolder.Get());
    const auto added = fixture.userFolder.Get().getChildFile ("added");
    ASSERT_TRUE (added.createDirectory());
    const auto wav = fixture.userFolder.Get().getChildFile ("sound.wav");
    const auto outside = fixture.config.Get().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());

    // Builds the single argument: JSON text holding a target path and user-vessa metadata whose
    // one IR points its centre channel at the absolute path of sound.wav. The import is expected
    // to copy that file into Made/impulse_responses/Left/centre.wav.
    const auto importRequest = [&] (const std::string& path, const std::string& title)
    {
        json metadata = { { "vessaType", "user" },
                          { "title", title },
                          { "images", json::array() },
                          { "irs",
                            { { { "title", "Left" },
                                { "channelFormat", "stereo" },
                                { "positionMap", { { "centre", PathText (wav) } } },
                                { "relativePath", "" } } } } };
        return json::array ({ json { { "path", path }, { "metadata", metadata } }.dump() });
    };

    // Describes one call: its name, its arguments as the page sends them, an optional step that
    // runs between sending and awaiting, and a check on the result.
    struct Case
    {
        std::string name;
        json args;
        std::function<void (RelayFixture&)> meanwhile; // answers a chooser, when the call opens one
        std::function<void (const json& result)> check;
    };

    // For calls whose result is JSON text, the text is parsed before comparing, so key order and
    // spacing do not matter.
    const auto equalsJson = [] (json expected)
    {
        return [expected] (const json& result)
        {
            EXPECT_EQ (json::parse (result.get<std::string>()), expected);
        };
    };
    // For calls that complete with a null result rather than a value.
    const auto isNull = [] (const json& result)
    {
        EXPECT_TRUE (result.is_null()) << result;
    };

    // Note the "../web-1" id: it gets an empty object like an uncached id, not an error. The valid
    // target formats come in the order trueStereo, then stereo.
    const Case cases[] = {
        { "get_loading_ir_native", json::array(), {}, equalsJson (json::object()) },
        { "get_current_ir_native", json::array(), {}, equalsJson (json::object()) },
        { "get_valid_target_formats_native", json::array(), {}, equalsJson ({ "trueStereo", "stereo" }) },
        { "get_cached_web_vessa_native", { "\"web-1\"" }, {}, equalsJson (json::object()) },
        { "get_cached_web_vessa_native", { "\"../web-1\"" }, {}, equalsJson (json::object()) },
        { "get_cached_web_vessas_native", json::array(), {}, equalsJson (json::array()) },
        { "get_content_servers_native",
          json::array(),
          {},
          equalsJson ({ { "api", fixture.server.GetBaseUrl().toStdString() + "/api" },
                        { "images", fixture.server.GetBaseUrl().toStdString() + "/images" },
                        { "profiles", fixture.server.GetBaseUrl().toStdString() + "/profiles" },
                        { "irs", fixture.server.GetBaseUrl().toStdString() + "/irs" },
                        { "catalogue", "" } }) },
        { "get_user_vessas_native",
          json::array(),
          {},
          [&] (const json& result)
          {
              // Only Hall is listed here, because the import case that adds "Made" runs later in
              // the list.
              const auto vessas = json::parse (result.get<std::string>());
              ASSERT_EQ (vessas.size(), 1u) << vessas;
              EXPECT_EQ (vessas[0].value ("title", ""), "Hall");
              EXPECT_EQ (vessas[0].value ("pathAttribute", ""), PathText (fixture.hall) + "/");
          } },
        { "import_vessa_native",
          importRequest (user, "Made"),
          {},
          [&] (const json& result)
          {
              // The import answers with the string "true", not a boolean and not JSON text to
              // parse.
              EXPECT_EQ (result, "true");
              EXPECT_TRUE (fixture.userFolder.Get().getChildFile ("Made/Made.json").existsAsFile());
              EXPECT_TRUE (fixture.userFolder.Get()
                               .getChildFile ("Made/impulse_responses/Left/centre.wav")
                               .existsAsFile());
          } },
        // Only below a stored user folder.
        { "import_vessa_native",
          importRequest (PathText (outside), "Elsewhere"),
          {},
          [&] (const json& result)
          {
              // A path outside the stored user folders is refused inside the result, as JSON text
              // with an error, not as a protocol error. Nothing is created there.
              EXPECT_EQ (json::parse (result.get<std::string>()),
                         (json { { "error", "Choose one of your folders from the preferences." } }));
              EXPECT_FALSE (outside.getChildFile ("Elsewhere").exists());
          } },
        { "choose_ir_path_native", json::array(),
          [&] (RelayFixture& f) { f.UserVessasChooser().Answer (wav); },
          [&] (const json& result)
          {
              // The chosen file comes back as a plain path string, not JSON text.
              EXPECT_EQ (result, PathText (wav));
          } },
        { "add_user_path_native", json::array(),
          [&] (RelayFixture& f) { f.PreferencesChooser().Answer (added); },
          equalsJson ({ { "userPaths", { user, PathText (added) } } }) },
        { "remove_user_path_native", { PathText (added) }, {}, equalsJson ({ { "userPaths", { user } } }) },
        { "remove_user_path_native", { "/not/stored" }, {}, equalsJson ({ { "userPaths", { user } } }) },
        { "get_preferences_native", json::array(), {}, equalsJson ({ { "userPaths", { user } } }) },
        { "reveal_user_path_native",
          { user },
          {},
          [&] (const json& result)
          {
              // The reveal list holds exactly the stored user folder.
              isNull (result);
              EXPECT_EQ (fixture.revealed, std::vector<juce::File> { fixture.userFolder.Get() });
          } },
        // A folder that is not stored is never shown.
        { "reveal_user_path_native",
          { PathText (outside) },
          {},
          [&] (const json& result)
          {
              // The count stays 1: the earlier case's entry remains, and the unstored folder added
              // nothing.
              isNull (result);
              EXPECT_EQ (fixture.revealed.size(), 1u);
          } },
        { "reveal_internal_vessas_path_native",
          json::array(),
          {},
          [&] (const json& result)
          {
              // The second entry is the root of the web vessa cache.
              isNull (result);
              ASSERT_EQ (fixture.revealed.size(), 2u);
              EXPECT_EQ (fixture.revealed[1], fixture.Core().webVessaCache.GetRoot());
          } },
        { "get_block_sizes_native",
          json::array(),
          {},
          equalsJson ({ { "maximum", 1024 }, { "current", 1024 } }) },
        { "set_internal_block_size_native", { "\"256\"" }, {}, isNull },
        { "get_version_data_native",
          json::array(),
          {},
          equalsJson ({ { "versionNumber", "v1.0.5" },
                        { "gitCommitHash", "4615735" },
                        { "buildType", "RELEASE" } }) },
        { "load_ir_native",
          RelayFixture::LoadArgs (fixture.HallSelection()),
          {},
          [] (const json& result)
          {
              // A load answers with the boolean true once it has finished.
              EXPECT_EQ (result, true);
          } },
    };

    // meanwhile runs after Send, since the chooser exists only once the call has opened it. ASSERT
    // stops the loop at the first case without a result, as later cases depend on earlier ones.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + " " + c.args.dump());
        const auto id = fixture.Send (c.name, c.args);

        if (c.meanwhile)
            c.meanwhile (fixture);

        const auto answer = fixture.Await (id);
        ASSERT_TRUE (answer.contains ("result")) << answer;
        c.check (answer["result"]);
    }

    // 256 comes from the case whose argument is JSON text of the string "256".
    EXPECT_EQ (fixture.Core().irController.GetState().internalBlockSize, 256);
    // The last case's Hall load is now the current IR.
    EXPECT_EQ (fixture.Core().loadController.GetCurrentIr(), fixture.HallSelection());

    // Kept for the page's protocol, and never answered.
    EXPECT_EQ (fixture.Await (fixture.Send ("remove_user_vessa_native", json::array()), 300ms), nullptr);
}

TEST (Relays, MalformedArgumentsAreAnsweredWithAnErrorAndChangeNothing)
{
    // Every malformed call must complete with a non-empty error string and leave everything as it
    // was: no events, no load, the same block size, nothing revealed, and unchanged user and
    // config folders.
    RelayFixture fixture;
    const auto user = PathText (fixture.userFolder.Get());
    // Each variant starts from a valid Hall selection and breaks one thing: an unknown format
    // name, a numeric format, or a missing ir.
    auto hall = json (fixture.HallSelection());
    auto unknownFormat = hall;
    unknownFormat["targetFormat"] = "octophonic";
    auto numericFormat = hall;
    numericFormat["targetFormat"] = 1;
    auto noIr = hall;
    noIr.erase ("ir");
    const json vessa = hall["vessa"];

    // The last case nests 200 arrays; it must still be answered with an error.
    const std::pair<const char*, json> cases[] = {
        { "load_ir_native", json::array() },
        { "load_ir_native", { 42 } },
        { "load_ir_native", { "{\"vessa\":" } },
        { "load_ir_native", { "[]" } },
        { "load_ir_native", { noIr.dump() } },
        { "load_ir_native", { unknownFormat.dump() } },
        { "load_ir_native", { numericFormat.dump() } },
        { "load_ir_native", { hall } }, // an object, not its JSON text
        { "get_cached_web_vessa_native", { "42" } },
        { "get_cached_web_vessa_native", { "web-1" } }, // not JSON-encoded
        { "get_cached_web_vessa_native", json::array() },
        { "import_vessa_native", { json { { "metadata", vessa } }.dump() } },
        { "import_vessa_native", { json { { "path", 5 }, { "metadata", vessa } }.dump() } },
        { "import_vessa_native", { json { { "path", user } }.dump() } },
        { "import_vessa_native", { json { { "path", user }, { "metadata", { { "title", 7 } } } }.dump() } },
        { "import_vessa_native", { "[1]" } },
        { "import_vessa_native", { "{" } },
        { "remove_user_path_native", json::array() },
        { "remove_user_path_native", { 5 } },
        { "reveal_user_path_native", json::array() },
        { "reveal_user_path_native", { true } },
        { "set_internal_block_size_native", { "512" } }, // a JSON number, not a JSON string
        { "set_internal_block_size_native", { 512 } },
        { "set_internal_block_size_native", { "\"512" } },
        { "set_internal_block_size_native", json::array() },
        { "load_ir_native", { std::string (200, '[') + std::string (200, ']') } },
    };

    // The snapshots are taken before any call, so any file written or removed by a refused call
    // shows up as a difference.
    const auto userFiles = Snapshot (fixture.userFolder.Get());
    const auto configFiles = Snapshot (fixture.config.Get());
    const auto blockSize = fixture.Core().irController.GetState().internalBlockSize;

    for (const auto& [name, args] : cases)
    {
        SCOPED_TRACE (std::string (name) + " " + args.dump());
        // An answer that never came is null and fails the contains check.
        const auto answer = fixture.Call (name, args);
        ASSERT_TRUE (answer.contains ("error")) << answer;
        EXPECT_TRUE (answer["error"].is_string() && !answer["error"].get<std::string>().empty());
    }

    // Gives late events time to arrive before the events list is judged.
    fixture.PumpFor (100ms);
    // The preview player reports its state from the audio side whenever it likes; none of these
    // calls touches it.
    auto& events = fixture.events;
    events.erase (std::remove_if (events.begin(), events.end(),
                                  [] (const json& event)
                                  { return event["name"] == "on_player_update_native"; }),
                  events.end());
    EXPECT_TRUE (fixture.events.empty())
        << fixture.events.size() << " events, the first " << fixture.events[0];
    // The loader must be idle with no current IR, so no refused load_ir_native started anything.
    EXPECT_TRUE (fixture.Core().loadController.IsIdle());
    EXPECT_EQ (fixture.Core().loadController.GetCurrentIr(), std::nullopt);
    EXPECT_EQ (fixture.Core().irController.GetState().internalBlockSize, blockSize);
    EXPECT_TRUE (fixture.revealed.empty());
    EXPECT_EQ (Snapshot (fixture.userFolder.Get()), userFiles);
    EXPECT_EQ (Snapshot (fixture.config.Get()), configFiles);

    // The bridge still serves the page.
    EXPECT_EQ (fixture.CallForJson ("get_preferences_native"), (json { { "userPaths", { user } } }));
}

TEST (Relays, ALoadAnnouncesTheLoadingIrThenTheCurrentOneAndTheLoadingFlagFalls)
{
    RelayFixture fixture;
    // The loading IR is checked while the load is held, then the order of announcements after
    // release, then a failed load.
    const auto selection = fixture.HallSelection();

    // Held, so the loading state is seen before the load ends.
    fixture.HoldLoads();
    // HoldLoads was called first, so the load waits in the queue. Its completion cannot arrive
    // during the following PumpUntil, which would otherwise drop it.
    const auto id = fixture.Send ("load_ir_native", RelayFixture::LoadArgs (selection));
    fixture.PumpUntil ([&] { return !fixture.EventsNamed ("on_loading_ir_updated_native").empty(); });
    // While held, the loading IR is the selection wrapped under "irSelection".
    EXPECT_EQ (fixture.CallForJson ("get_loading_ir_native"), (json { { "irSelection", selection } }));
    fixture.ReleaseLoads();

    // After release, the load runs and the held completion can arrive.
    const auto answer = fixture.Await (id);
    EXPECT_EQ (answer.value ("result", json()), true) << answer;
    // Lets trailing announcements arrive after the completion.
    fixture.PumpFor (100ms);

    std::vector<std::pair<std::string, json>> seen;

    // Only the load's own announcements: the engines' flags, the player's start-up reports and the
    // visualiser's redraws arrive in between at their own pace.
    for (const auto& event : fixture.events)
        if (event["name"] != "on_engine_loading_updated" && event["name"] != "on_player_update_native"
            && event["name"] != "on_visualiser_render_native")
            seen.emplace_back (event["name"], json::parse (event["payload"].get<std::string>()));

    // Expected order: the loading IR is announced, then the current IR, then the loading IR is
    // cleared to an empty object.
    const json withSelection = { { "irSelection", selection } };
    EXPECT_EQ (seen, (std::vector<std::pair<std::string, json>> {
                         { "on_loading_ir_updated_native", withSelection },
                         { "on_current_ir_updated_native", withSelection },
                         { "on_loading_ir_updated_native", json::object() },
                     }));
    EXPECT_EQ (fixture.CallForJson ("get_loading_ir_native"), json::object());
    EXPECT_EQ (fixture.CallForJson ("get_current_ir_native"), withSelection);

    // A load that fails answers false; the IR in use stays.
    auto missing = selection;
    // This folder does not exist under Hall, so the load fails.
    missing.ir.relativePath = "impulse_responses/none";
    // No loads are held now, so the call completes directly.
    EXPECT_EQ (fixture.Call ("load_ir_native", RelayFixture::LoadArgs (missing)).value ("result", json()),
               false);
    EXPECT_EQ (fixture.CallForJson ("get_current_ir_native"), withSelection);
}

TEST (Relays, AWebVessaComesFromTheContentServersAndItsCachedImageIsServed)
{
    RelayFixture fixture;
    const auto selection = fixture.WebSelection();
    // The cache key comes from the server's base URL parsed as a catalogue address; the parse
    // result is used without a check.
    const auto key = CatalogueAddress::Parse (fixture.server.GetBaseUrl().toStdString())->GetCacheKey();

    EXPECT_EQ (fixture.Call ("load_ir_native", RelayFixture::LoadArgs (selection)).value ("result", json()),
               true);
    fixture.PumpFor (100ms);

    // Sorted because the cover and the IR may be fetched in either order.
    auto requests = fixture.server.GetRequests();
    std::sort (requests.begin(), requests.end());
    EXPECT_EQ (requests,
               (std::vector<std::string> { "/images/web-1/cover.jpeg", "/irs/web-1/ir-1/centre.wav" }));

    // Exactly one cache announcement is expected, naming web-1.
    const auto cachedEvents = fixture.EventsNamed ("on_cached_web_vessa_updated");
    ASSERT_EQ (cachedEvents.size(), 1u);
    EXPECT_EQ (cachedEvents[0].value ("vessaId", ""), "web-1");
    // The id argument is JSON text of a string, as the malformed-argument test requires.
    const auto cached = fixture.CallForJson ("get_cached_web_vessa_native", { "\"web-1\"" });
    EXPECT_EQ (cached.at ("vessaMetadata").at ("irs").at (0).value ("irId", ""), "ir-1");
    EXPECT_EQ (fixture.CallForJson ("get_cached_web_vessas_native").size(), 1u);

    // A PNG or anything else in the cache is served as JPEG; nothing outside the cache is reached.
    const auto images =
        fixture.Core().webVessaCache.GetRoot().getChildFile (key).getChildFile ("web-1/images");
    // A directory named like an image, and a file outside the cache, are both set up to show that
    // neither is served.
    ASSERT_TRUE (images.getChildFile ("folder.jpeg").createDirectory());
    ASSERT_TRUE (fixture.config.Get().getChildFile ("secret.jpeg").replaceWithText ("secret"));

    // Only key/vessa/image-id inside the cache is served, with an optional trailing slash. A
    // missing key, an unknown image, a directory, dot segments and another vessa all give nothing.
    const std::pair<std::string, const char*> paths[] = {
        { "/web_vessa_image/" + key + "/web-1/cover", coverJpeg.c_str() },
        { "/web_vessa_image/" + key + "/web-1/cover/", coverJpeg.c_str() },
        { "/web_vessa_image/web-1/cover", nullptr },
        { "/web_vessa_image/" + key + "/web-1/missing", nullptr },
        { "/web_vessa_image/" + key + "/web-1/folder", nullptr },
        { "/web_vessa_image/../secret", nullptr },
        { "/web_vessa_image/../" + key + "/secret", nullptr },
        { "/web_vessa_image/" + key + "/web-1/..", nullptr },
        { "/web_vessa_image/./images", nullptr },
        { "/web_vessa_image/" + key + "/web-2/cover", nullptr },
    };

    for (const auto& [url, body] : paths)
    {
        // serveResource is called directly and returns an optional resource.
        const auto resource = fixture.editor->serveResource (juce::String (url));
        // ASSERT stops here, so the body is read only when served is expected.
        ASSERT_EQ (resource.has_value(), body != nullptr) << url;

        if (resource)
        {
            // The bytes are compared exactly with the JPEG the server sent, so the cache keeps the
            // file unchanged.
            EXPECT_EQ (
                std::string (reinterpret_cast<const char*> (resource->data.data()), resource->data.size()),
                body);
            EXPECT_EQ (resource->mimeType, "image/jpeg");
        }
    }

    // And through the page server, as the browser asks for it.
    const auto root = fixture.editor->GetBridge().getResourceProviderRoot().toStdString();
    // Over HTTP the cover comes back with status 200 and the same bytes. A percent-encoded ".." is
    // not served.
    const auto served = PageClient::Get (
        fixture.editor->GetBridge().GetPort(),
        { PageClient::TargetBelow (root, "web_vessa_image/" + key + "/web-1/cover"), {}, {} });
    EXPECT_EQ (served.status, 200);
    EXPECT_EQ (served.body, coverJpeg);
    EXPECT_NE (PageClient::Get (fixture.editor->GetBridge().GetPort(),
                                { PageClient::TargetBelow (root, "web_vessa_image/%2e%2e/secret"), {}, {} })
                   .status,
               200);
}

TEST (Relays, TheCatalogueIsSetAndClearedByThePageAndEveryPageHearsOfIt)
{
    RelayFixture fixture;
    const auto fallback = fixture.server.GetBaseUrl().toStdString();
    // Builds the expected content servers: all four below one origin, plus the catalogue text.
    const auto servers = [] (const std::string& origin, const std::string& catalogue)
    {
        return json { { "api", origin + "/api" },
                      { "images", origin + "/images" },
                      { "profiles", origin + "/profiles" },
                      { "irs", origin + "/irs" },
                      { "catalogue", catalogue } };
    };

    // Refused: nothing is stored and nobody is told.
    for (const auto* text : { "\"ftp://studio.local\"", "\"http://studio.local/api\"", "\"studio.local\"" })
    {
        // Refused values: a non-HTTP scheme, a path after the host, and no scheme at all. The
        // refusal comes as JSON text containing "error", and no catalogue is stored.
        EXPECT_TRUE (fixture.CallForJson ("set_catalogue_native", { text }).contains ("error")) << text;
        EXPECT_FALSE (fixture.Core().preferencesController.GetCatalogue().has_value()) << text;
    }
    // A non-string argument is a protocol error rather than a refusal inside the result.
    EXPECT_NE (fixture.Call ("set_catalogue_native", { 42 }).value ("error", ""), "");

    const auto set = servers ("http://studio.local:8080", "http://studio.local:8080");
    EXPECT_EQ (fixture.CallForJson ("set_catalogue_native", { "\" HTTP://Studio.local:8080/\"" }), set);
    fixture.PumpFor (50ms);
    // Exactly one announcement, carrying the same servers the call returned.
    EXPECT_EQ (fixture.EventsNamed ("on_content_servers_updated_native"), std::vector<json> { set });
    EXPECT_EQ (fixture.CallForJson ("get_content_servers_native"), set);

    // Cleared: the instance's own default is in force again.
    EXPECT_EQ (fixture.CallForJson ("set_catalogue_native", { "\"\"" }), servers (fallback, ""));
    fixture.PumpFor (50ms);
    // The clearing is announced too, making two announcements in all.
    EXPECT_EQ (fixture.EventsNamed ("on_content_servers_updated_native").size(), 2u);
    EXPECT_FALSE (fixture.Core().preferencesController.GetCatalogue().has_value());
}

TEST (Relays, TheInternalBlockSizeTakesTheLeadingNumberOfItsText)
{
    RelayFixture fixture;
    const auto maximum = 1024;

    struct Case
    {
        std::string text;
        int current;    // afterwards
        bool announced; // on_block_size_update_native sent
    };

    // Cases run in order, so each "current" value carries over from the one before. The number is
    // read from the front: 0, negative, non-numeric and empty text are ignored silently, trailing
    // letters are dropped, and a leading space and plus sign are accepted. 1025 is above the
    // maximum, so 128 stays but is still announced. The overflowing value reads as 0 and is
    // ignored.
    const Case cases[] = {
        { "512", 512, true },   { "0", 512, false },
        { "-5", 512, false },   { "abc", 512, false },
        { "", 512, false },     { "256abc", 256, true },
        { " +128", 128, true }, { "1025", 128, true },          // above the maximum: kept, but announced
        { "1024", 1024, true }, { "99999999999", 1024, false }, // beyond int: read as 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("\"" + c.text + "\"");
        // Cleared per case so each case counts only its own announcement.
        fixture.events.clear();
        // json(text).dump() gives JSON text of a string, e.g. "\"256abc\"", the form the call
        // requires.
        const auto answer = fixture.Call ("set_internal_block_size_native", { json (c.text).dump() });
        EXPECT_TRUE (answer.contains ("result") && answer["result"].is_null()) << answer;
        // Gives the announcement time to arrive.
        fixture.PumpFor (30ms);

        const auto announced = fixture.EventsNamed ("on_block_size_update_native");
        EXPECT_EQ (announced.size(), c.announced ? 1u : 0u);

        if (!announced.empty())
        {
            EXPECT_EQ (announced[0], (json { { "maximum", maximum }, { "current", c.current } }));
        }

        // The block size read back must match whether or not the change was announced.
        EXPECT_EQ (fixture.CallForJson ("get_block_sizes_native"),
                   (json { { "maximum", maximum }, { "current", c.current } }));
    }
}

TEST (Relays, ChoosersAnswerAFileAndNeverACancelOrAMissingFile)
{
    RelayFixture fixture;
    const auto user = PathText (fixture.userFolder.Get());
    const auto wav = fixture.userFolder.Get().getChildFile ("sound.wav");
    const auto missing = fixture.userFolder.Get().getChildFile ("gone.wav");

    // Only an existing file gets an answer. A cancel (the default File) and a missing file get
    // none, so the page keeps what it had.
    const std::pair<juce::File, json> choices[] = {
        { wav, PathText (wav) },
        { juce::File(), nullptr }, // cancelled: the page keeps what it had
        { missing, nullptr },
    };

    for (const auto& [chosen, expected] : choices)
    {
        const auto id = fixture.Send ("choose_ir_path_native", json::array());
        // The user-vessa form's chooser opens with the title "Pick Audio File".
        EXPECT_EQ (fixture.UserVessasChooser().title, "Pick Audio File");
        fixture.UserVessasChooser().Answer (chosen);
        // A shorter wait where no answer is expected keeps the test quick.
        const auto answer = fixture.Await (id, expected.is_null() ? 300ms : 5s);
        EXPECT_EQ (answer.is_null() ? json() : answer.at ("result"), expected) << PathText (chosen);
    }

    // The folder chooser always answers, with the list unchanged when nothing was added.
    for (const auto& chosen : { juce::File(), missing })
    {
        // Unlike the file chooser, the folder chooser completes even on a cancel or a missing
        // folder, with the stored list unchanged.
        const auto id = fixture.Send ("add_user_path_native", json::array());
        fixture.PreferencesChooser().Answer (chosen);
        const auto answer = fixture.Await (id);
        ASSERT_TRUE (answer.contains ("result")) << answer;
        EXPECT_EQ (json::parse (answer["result"].get<std::string>()), (json { { "userPaths", { user } } }));
    }
}

TEST (Relays, WorkThatEndsAfterTheEditorClosedAnswersNothingAndKeepsItsEffect)
{
    RelayFixture fixture;
    const auto selection = fixture.HallSelection();
    const auto added = fixture.userFolder.Get().getChildFile ("added");
    ASSERT_TRUE (added.createDirectory());

    // A load held on the pool and a folder chooser left open when the editor goes.
    fixture.HoldLoads();
    // Queued behind the held workers, so it is still pending when the editor closes.
    fixture.Send ("load_ir_native", RelayFixture::LoadArgs (selection));
    fixture.Send ("add_user_path_native", json::array());
    // Waits until the folder chooser is open, so the answer given after the close goes to it.
    fixture.PreferencesChooser();
    ASSERT_TRUE (fixture.Core().loadController.GetLoadingIr().has_value());
    // Both calls are still pending while their page and editor go.
    fixture.CloseEditor();

    fixture.ReleaseLoads();
    // This is still the first chooser, made with the processor, so it outlives the closed editor.
    fixture.PreferencesChooser().Answer (added);
    // Waits on the message loop until the load finishes; no page is open to pump.
    ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return fixture.Core().loadController.IsIdle(); }));
    IrTestSupport::Pump (100);

    // The load and the folder still took effect; a new editor's page hears of no old call.
    EXPECT_EQ (fixture.Core().loadController.GetCurrentIr(), selection);
    // The answered folder was stored next to the original user folder.
    EXPECT_EQ (fixture.Core().preferencesController.GetPreferences().userPaths.size(), 2u);
    fixture.OpenEditor();
    fixture.PumpFor (200ms);
    // Ids 1 and 2 were the old page's calls; the new page must hear of neither.
    EXPECT_EQ (fixture.Await (1, 100ms), nullptr);
    EXPECT_EQ (fixture.Await (2, 100ms), nullptr);
    EXPECT_EQ (fixture.CallForJson ("get_current_ir_native"), (json { { "irSelection", selection } }));
}

TEST (Relays, ADamagedPreferencesFileIsAnnouncedOnceWithWhereItWent)
{
    RelayFixture fixture;
    const auto preferences = fixture.config.Get().getChildFile ("preferences.json");
    // The trailing commas make this invalid JSON.
    const auto damaged = "{\"userPaths\": [\"" + PathText (fixture.userFolder.Get()) + "\",],}";
    // Written after start-up; the next get_preferences_native is expected to read the file again.
    LibraryTestSupport::WriteText (preferences, damaged);

    // The damaged file gives an empty list of user paths instead of an error.
    EXPECT_EQ (fixture.CallForJson ("get_preferences_native"), (json { { "userPaths", json::array() } }));
    fixture.PumpFor (30ms);

    // The damaged file is expected to be moved, unchanged, to one file matching
    // preferences.damaged-*.json in the config folder, and announced with the path it was moved
    // to.
    const auto kept =
        fixture.config.Get().findChildFiles (juce::File::findFiles, false, "preferences.damaged-*.json");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString().toStdString(), damaged);
    EXPECT_EQ (fixture.EventsNamed ("on_preferences_damaged_native"),
               (std::vector<json> { json { { "movedTo", PathText (kept[0]) } } }));

    // A second read finds no damaged file, so nothing more is announced.
    fixture.events.clear();
    fixture.CallForJson ("get_preferences_native");
    fixture.PumpFor (30ms);
    EXPECT_TRUE (fixture.EventsNamed ("on_preferences_damaged_native").empty()) << "told once";
}
