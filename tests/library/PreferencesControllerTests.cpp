/*
 * Exercises the preferences controller against a real preferences file in a temporary folder: each
 * test writes or damages the file, calls the controller, then parses the JSON back to check what
 * was stored. The fixture builds a processor whose core owns its own preferences controller. It
 * adds a second controller on the same folder whose folder chooser is a fake the test answers by
 * hand, so both controllers read and write one file. Tests cover the folder list, setting damaged
 * files aside, keeping unknown keys, the catalogue address and its signal across instances, block
 * sizes set by the prepare step, and version data.
 */
#include "library/PreferencesController.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include "LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{
using namespace LibraryTestSupport;

/** A processor whose preferences live in a temporary folder, and a second preferences controller
    on the same file whose chooser the test answers. */
struct PreferencesTest : testing::Test
{
    // Declared first so the folder exists before the processor and controller below, which are
    // built from its path in member order.
    TemporaryFolder vessasFolder;
    AudioPluginAudioProcessor processor { vessasFolder.Get() };
    // The raw pointer stays usable after ownership passes to the controller, so tests can read
    // what was asked and answer it; it lives as long as the controller does.
    FakeChooser* chooser = new FakeChooser();
    // Shares the core's IR controller, so block-size state set through either path lands on the
    // same object.
    PreferencesController controller { processor.GetCore().irController, vessasFolder.Get(),
                                       std::unique_ptr<FileChooserLauncher> (chooser) };

    juce::File File() const { return vessasFolder.Get().getChildFile ("preferences.json"); }
    // Throws if the file is not JSON, so tests call it only after the controller has written a
    // clean file.
    nlohmann::json Stored() const { return nlohmann::json::parse (File().loadFileAsString().toStdString()); }

    // Asks the controller to add a folder, checks the chooser was opened for directories, answers
    // with the given folder and returns the preferences the callback reported. An empty juce::File
    // stands for a cancelled choice, and the callback must still run then; a missing result counts
    // as a failure and default preferences are returned.
    Preferences Add (const juce::File& chosen)
    {
        std::optional<Preferences> result;
        controller.AddUserPath ([&result] (Preferences preferences) { result = std::move (preferences); });
        EXPECT_EQ (chooser->title, "Pick Project Directory");
        EXPECT_TRUE (chooser->flags & juce::FileBrowserComponent::canSelectDirectories);
        chooser->Answer (chosen);
        EXPECT_TRUE (result.has_value()) << "the callback runs also when the user cancels";
        return result.value_or (Preferences {});
    }
};

// Goes through UTF-8 so accented folder names compare equal with what the controller stores via
// u8string.
std::filesystem::path Path (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}
} // namespace

// Reading with no file present returns an empty list and also writes a file with four-space
// indentation and a trailing newline.
TEST_F (PreferencesTest, WithoutAFileTheListIsEmptyAndAFileIsWritten)
{
    EXPECT_TRUE (controller.GetPreferences().userPaths.empty());
    ASSERT_TRUE (File().existsAsFile());
    EXPECT_EQ (File().loadFileAsString(), "{\n    \"userPaths\": []\n}\n");
}

TEST_F (PreferencesTest, ADamagedFileIsKeptBesideTheNewOneAndToldOnce)
{
    // Collects every file the damage signal reports, so each case can check it fired exactly once
    // or not at all.
    std::vector<juce::File> told;
    const boost::signals2::scoped_connection connection =
        controller.preferencesDamaged.connect ([&told] (const juce::File& file) { told.push_back (file); });

    // Deep nesting must be refused rather than parsed, and then counts as damage like any other
    // unreadable text.
    const auto deep = std::string (300000, '[');
    // Each case gives the text written, the folders expected back, whether it counts as damaged
    // and the JSON expected in the rewritten file. A number among strings is dropped while other
    // keys stay, yet the original is still set aside as damaged.
    const struct
    {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
        bool damaged;
        nlohmann::json stored; // the new file
    } cases[] = {
        { "a trailing comma",
          "{\"userPaths\": [\"/music\",],}",
          {},
          true,
          { { "userPaths", nlohmann::json::array() } } },
        { "300000 nested arrays", deep, {}, true, { { "userPaths", nlohmann::json::array() } } },
        { "a string", R"({"userPaths": "/music"})", {}, true, { { "userPaths", nlohmann::json::array() } } },
        { "not JSON", "{\"userPaths\": [", {}, true, { { "userPaths", nlohmann::json::array() } } },
        { "an array", R"(["/music"])", {}, true, { { "userPaths", nlohmann::json::array() } } },
        { "a number among strings",
          R"({"theme": "dark", "userPaths": ["/a", 3, "/b"]})",
          { "/a", "/b" },
          true,
          { { "theme", "dark" }, { "userPaths", { "/a", "/b" } } } },
        // A newer build's file without folders is not damaged: it stays as it is.
        { "no folders yet", R"({"paths": ["/music"]})", {}, false, { { "paths", { "/music" } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears what the previous case left, so the count below sees only this case's damaged
        // copy.
        told.clear();
        for (const auto& old :
             vessasFolder.Get().findChildFiles (juce::File::findFiles, false, "preferences.damaged-*"))
            old.deleteFile();
        // The next GetPreferences call is expected to read this text, since the file changes
        // between cases.
        WriteText (File(), c.text);

        std::vector<std::string> read;
        for (const auto& path : controller.GetPreferences().userPaths)
            read.push_back (path.u8string());
        EXPECT_EQ (read, c.expected);
        EXPECT_EQ (Stored(), c.stored);

        const auto kept =
            vessasFolder.Get().findChildFiles (juce::File::findFiles, false, "preferences.damaged-*.json");
        ASSERT_EQ (kept.size(), c.damaged ? 1 : 0);
        // The signal reports exactly the kept copy, or nothing when the file was not damaged.
        EXPECT_EQ (told, std::vector<juce::File> (kept.begin(), kept.end()));

        if (c.damaged)
        {
            EXPECT_EQ (kept[0].loadFileAsString().toStdString(), c.text) << "kept byte for byte";
            // The notice hands the kept file over once; the call below must then return none.
            EXPECT_EQ (controller.TakeDamagedNotice(), kept[0]);
        }

        EXPECT_FALSE (controller.TakeDamagedNotice().has_value()) << "told once";
        // Reading again must not report damage a second time, because the rewritten file parses
        // cleanly.
        controller.GetPreferences();
        EXPECT_EQ (told.size(), c.damaged ? 1u : 0u) << "the new file reads cleanly";
    }
}

// Adding and removing a folder rewrites only userPaths; every other key, nested ones included,
// comes back unchanged.
TEST_F (PreferencesTest, WritesKeepTheKeysOfOtherBuilds)
{
    TemporaryFolder music;
    const nlohmann::json newer = { { "userPaths", nlohmann::json::array() },
                                   { "theme", "dark" },
                                   { "future", { { "nested", { 1, 2 } } } } };
    WriteText (File(), newer.dump());

    Add (music.Get());
    auto expected = newer;
    expected["userPaths"] = { Path (music.Get()).u8string() };
    EXPECT_EQ (Stored(), expected);

    controller.RemoveUserPath (Path (music.Get()));
    expected["userPaths"] = nlohmann::json::array();
    EXPECT_EQ (Stored(), expected);
}

// GetCatalogue only reads: a missing file stays missing, and any content, well-formed or not, is
// left byte for byte with no damaged copy made.
TEST_F (PreferencesTest, TheCatalogueReadsAsNoneWhenMissingOrMalformedAndIsNeverRewrittenByReading)
{
    EXPECT_FALSE (controller.GetCatalogue().has_value());
    EXPECT_FALSE (File().exists()) << "reading the catalogue creates no file";

    // origin is the expected origin text. A trailing slash is dropped, while a path after the
    // host, another scheme, a non-string value or an unparsable file all read as none.
    const struct
    {
        const char* name;
        std::string text;
        const char* origin; // nullptr: none
    } cases[] = {
        { "no address", R"({"userPaths": []})", nullptr },
        { "an address", R"({"catalogueAddress": "http://192.168.1.20:8080/", "userPaths": []})",
          "http://192.168.1.20:8080" },
        { "a number", R"({"catalogueAddress": 8080, "userPaths": []})", nullptr },
        { "null", R"({"catalogueAddress": null})", nullptr },
        { "another scheme", R"({"catalogueAddress": "file:///etc"})", nullptr },
        { "a path", R"({"catalogueAddress": "https://example.org/api"})", nullptr },
        { "a file that is not JSON", R"({"catalogueAddress": "http://a.example")", nullptr },
    };

    for (const auto& c : cases)
    {
        WriteText (File(), c.text);
        const auto address = controller.GetCatalogue();
        ASSERT_EQ (address.has_value(), c.origin != nullptr) << c.name;

        if (address.has_value())
        {
            EXPECT_EQ (address->GetOrigin(), c.origin) << c.name;
        }

        EXPECT_EQ (File().loadFileAsString().toStdString(), c.text) << c.name << ": left as it stands";
        EXPECT_TRUE (vessasFolder.Get()
                         .findChildFiles (juce::File::findFiles, false, "preferences.damaged-*.json")
                         .isEmpty())
            << c.name;
    }
}

TEST_F (PreferencesTest, TheCatalogueIsKeptByEveryWriteAndAChangeReachesEveryInstance)
{
    TemporaryFolder music;
    WriteText (File(), R"({"theme": "dark", "userPaths": []})");
    // The core's own controller stands for a second instance of the process on the same file.
    auto& other = processor.GetCore().preferencesController;
    int heardHere = 0, heardThere = 0;
    const boost::signals2::scoped_connection here =
        controller.catalogueChanged.connect ([&] { ++heardHere; });
    const boost::signals2::scoped_connection there = other.catalogueChanged.connect ([&] { ++heardThere; });

    // Parsing lowercases scheme and host, as the origin read back from the other instance shows.
    ASSERT_TRUE (controller.SetCatalogue (CatalogueAddress::Parse ("HTTP://Studio.local:8080")));
    EXPECT_EQ (heardHere, 1);
    EXPECT_EQ (heardThere, 1) << "another instance of the process follows";
    EXPECT_EQ (other.GetCatalogue()->GetOrigin(), "http://studio.local:8080");
    // The content servers follow from the origin with /api appended.
    EXPECT_EQ (other.GetContentServers().api, "http://studio.local:8080/api");

    // Add, remove, add again: each of these writes must carry the catalogue key and the other keys
    // along.
    Add (music.Get());
    controller.RemoveUserPath (Path (music.Get()));
    Add (music.Get());
    EXPECT_EQ (Stored(), (nlohmann::json { { "catalogueAddress", "http://studio.local:8080" },
                                           { "theme", "dark" },
                                           { "userPaths", { Path (music.Get()).u8string() } } }));

    // A malformed address survives the folders' writes as it stands, and still reads as none.
    WriteText (File(), R"({"catalogueAddress": 42, "userPaths": []})");
    // The folder write copies a non-string catalogue value through as it stands, though it reads
    // as none.
    controller.RemoveUserPath (Path (music.Get()));
    EXPECT_EQ (Stored()["catalogueAddress"], 42);
    EXPECT_FALSE (controller.GetCatalogue().has_value());

    // Clearing removes the key entirely and still notifies the other instance, bringing its count
    // to two.
    ASSERT_TRUE (controller.SetCatalogue (std::nullopt));
    EXPECT_FALSE (Stored().contains ("catalogueAddress"));
    EXPECT_EQ (heardThere, 2);
}

// The last constructor argument supplies the content servers used while no catalogue is chosen.
TEST_F (PreferencesTest, WithoutAChosenCatalogueTheDefaultIsInForce)
{
    const auto packaged = ContentServers::AtOrigin ("https://packaged.example");
    PreferencesController withDefault {
        processor.GetCore().irController, vessasFolder.Get(), std::make_unique<FakeChooser>(), {}, packaged
    };

    EXPECT_EQ (withDefault.GetContentServers(), packaged);
    // The fixture's controller was built without a default, so it reports default-constructed
    // servers.
    EXPECT_EQ (controller.GetContentServers(), ContentServers {}) << "a plain build names no catalogue";

    ASSERT_TRUE (withDefault.SetCatalogue (CatalogueAddress::Parse ("http://127.0.0.1:9000")));
    EXPECT_EQ (withDefault.GetContentServers(), ContentServers::AtOrigin ("http://127.0.0.1:9000"));
    // Clearing the chosen catalogue falls back to the packaged default, not to empty servers.
    ASSERT_TRUE (withDefault.SetCatalogue (std::nullopt));
    EXPECT_EQ (withDefault.GetContentServers(), packaged);
}

TEST_F (PreferencesTest, AddedFoldersAreKeptSortedAndOnce)
{
    TemporaryFolder a, b;
    // Orders the two temporary folders by path, so the expected sorted order is known whatever
    // names they got.
    const auto first = Path (a.Get()) < Path (b.Get()) ? a.Get() : b.Get();
    const auto second = first == a.Get() ? b.Get() : a.Get();

    Add (second);
    Add (first);
    // Adding a folder already present leaves a single entry.
    const auto added = Add (second);
    const std::vector<std::filesystem::path> expected { Path (first), Path (second) };

    EXPECT_EQ (added.userPaths, expected);
    EXPECT_EQ (controller.GetPreferences().userPaths, expected);
    EXPECT_EQ (processor.GetCore().preferencesController.GetPreferences().userPaths, expected)
        << "every instance reads the same file";

    // A cancelled choice and a nonexistent folder leave the list unchanged but still answer with
    // it.
    EXPECT_EQ (Add (juce::File()).userPaths, expected) << "cancelled";
    EXPECT_EQ (Add (first.getChildFile ("missing")).userPaths, expected) << "a folder that does not exist";

    // RemoveUserPath returns the updated preferences and writes them to the file.
    EXPECT_EQ (controller.RemoveUserPath (Path (first)).userPaths,
               std::vector<std::filesystem::path> { Path (second) });
    EXPECT_EQ (Stored()["userPaths"], nlohmann::json::array ({ Path (second).u8string() }));
}

TEST_F (PreferencesTest, BlockSizesFollowThePrepareStepAndTheMaximum)
{
    auto& preferences = processor.GetCore().preferencesController;
    auto& irController = processor.GetCore().irController;
    int changes = 0;
    const boost::signals2::scoped_connection connection =
        preferences.blockSizesChanged.connect ([&changes] { ++changes; });

    EXPECT_EQ (preferences.GetBlockSizes().maximum, 0);
    // A size requested before any prepare step is larger than the 512 the host then announces;
    // after the prepare, current is 512.
    irController.SetInternalBlockSize (1024);
    processor.prepareToPlay (48000.0, 512);
    // Emitted synchronously, because the prepare runs here on the message thread.
    EXPECT_EQ (changes, 1) << "emitted at once on the message thread";
    EXPECT_EQ (preferences.GetBlockSizes().maximum, 512);
    EXPECT_EQ (preferences.GetBlockSizes().current, 512);

    preferences.SetInternalBlockSize (256);
    EXPECT_EQ (preferences.GetBlockSizes().maximum, 512);
    EXPECT_EQ (preferences.GetBlockSizes().current, 256);

    // 2048 exceeds the 512 maximum and is refused, yet the signal still fires, so the count rises
    // from 1 to 3 over the two requests.
    preferences.SetInternalBlockSize (2048);
    EXPECT_EQ (preferences.GetBlockSizes().current, 256) << "larger than the maximum: unchanged";
    EXPECT_EQ (changes, 3) << "the page re-reads the sizes after every request";

    // A larger maximum keeps a smaller size already chosen.
    processor.prepareToPlay (48000.0, 1024);
    EXPECT_EQ (preferences.GetBlockSizes().current, 256) << "a chosen size within the maximum stays";
}

TEST_F (PreferencesTest, APrepareOffTheMessageThreadEmitsOnTheMessageThread)
{
    auto& preferences = processor.GetCore().preferencesController;
    std::vector<bool> onMessageThread;
    const boost::signals2::scoped_connection connection = preferences.blockSizesChanged.connect (
        [&onMessageThread] { onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread()); });

    // Called from another thread, the controller posts the signal instead of emitting it there, so
    // nothing is heard until the message loop runs.
    std::thread host ([&preferences] { preferences.SetMaximumBlockSize (128); });
    host.join();
    EXPECT_TRUE (onMessageThread.empty());

    // Runs the loop for up to 50 ms so the posted signal is delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (onMessageThread, std::vector<bool> { true });
    // With no size chosen, current follows the new maximum of 128.
    EXPECT_EQ (preferences.GetBlockSizes().current, 128);
}

// Checks that the core exposes build version data and places the internal vessas folder as the
// "vessas" child of the folder given to the processor.
TEST_F (PreferencesTest, TheCoreCarriesTheVersionData)
{
    const auto version = processor.GetCore().preferencesController.GetVersionData();
    EXPECT_EQ (version.versionNumber, "v1.0.5");
    EXPECT_EQ (version.gitCommitHash, "4615735");
    EXPECT_EQ (version.buildType, "RELEASE");
    EXPECT_EQ (processor.GetCore().preferencesController.GetInternalVessasFolder(),
               vessasFolder.Get().getChildFile ("vessas"));
}
