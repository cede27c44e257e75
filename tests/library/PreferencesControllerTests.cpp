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
    TemporaryFolder vessasFolder;
    AudioPluginAudioProcessor processor { vessasFolder.Get() };
    FakeChooser* chooser = new FakeChooser();
    PreferencesController controller { processor.GetCore().irController, vessasFolder.Get(),
                                       std::unique_ptr<FileChooserLauncher> (chooser) };

    juce::File File() const { return vessasFolder.Get().getChildFile ("preferences.json"); }
    nlohmann::json Stored() const { return nlohmann::json::parse (File().loadFileAsString().toStdString()); }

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

std::filesystem::path Path (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}
} // namespace

TEST_F (PreferencesTest, WithoutAFileTheListIsEmptyAndAFileIsWritten)
{
    EXPECT_TRUE (controller.GetPreferences().userPaths.empty());
    ASSERT_TRUE (File().existsAsFile());
    EXPECT_EQ (File().loadFileAsString(), "{\n    \"userPaths\": []\n}\n");
}

TEST_F (PreferencesTest, ADamagedFileIsRewrittenWithWhatCouldBeRead)
{
    const auto deep = std::string (300000, '[');
    const struct
    {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        { "300000 nested arrays", deep, {} },
        { "a string", R"({"userPaths": "/music"})", {} },
        { "not JSON", "{\"userPaths\": [", {} },
        { "no key", R"({"paths": ["/music"]})", {} },
        { "an array", R"(["/music"])", {} },
        { "a number among strings", R"({"userPaths": ["/a", 3, "/b"]})", { "/a" } },
    };

    for (const auto& c : cases)
    {
        WriteText (File(), c.text);
        std::vector<std::string> read;
        for (const auto& path : controller.GetPreferences().userPaths)
            read.push_back (path.u8string());

        EXPECT_EQ (read, c.expected) << c.name;
        EXPECT_EQ (Stored(), (nlohmann::json { { "userPaths", c.expected } })) << c.name;
    }
}

TEST_F (PreferencesTest, AddedFoldersAreKeptSortedAndOnce)
{
    TemporaryFolder a, b;
    const auto first = Path (a.Get()) < Path (b.Get()) ? a.Get() : b.Get();
    const auto second = first == a.Get() ? b.Get() : a.Get();

    Add (second);
    Add (first);
    const auto added = Add (second);
    const std::vector<std::filesystem::path> expected { Path (first), Path (second) };

    EXPECT_EQ (added.userPaths, expected);
    EXPECT_EQ (controller.GetPreferences().userPaths, expected);
    EXPECT_EQ (processor.GetCore().preferencesController.GetPreferences().userPaths, expected)
        << "every instance reads the same file";

    EXPECT_EQ (Add (juce::File()).userPaths, expected) << "cancelled";
    EXPECT_EQ (Add (first.getChildFile ("missing")).userPaths, expected) << "a folder that does not exist";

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
    irController.SetInternalBlockSize (1024);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (changes, 1) << "emitted at once on the message thread";
    EXPECT_EQ (preferences.GetBlockSizes().maximum, 512);
    EXPECT_EQ (preferences.GetBlockSizes().current, 512);

    preferences.SetInternalBlockSize (256);
    EXPECT_EQ (preferences.GetBlockSizes().maximum, 512);
    EXPECT_EQ (preferences.GetBlockSizes().current, 256);

    preferences.SetInternalBlockSize (2048);
    EXPECT_EQ (preferences.GetBlockSizes().current, 256) << "larger than the maximum: unchanged";
    EXPECT_EQ (changes, 3) << "the page re-reads the sizes after every request";

    processor.prepareToPlay (48000.0, 1024);
    EXPECT_EQ (preferences.GetBlockSizes().current, 256) << "a chosen size within the maximum stays";
}

TEST_F (PreferencesTest, APrepareOffTheMessageThreadEmitsOnTheMessageThread)
{
    auto& preferences = processor.GetCore().preferencesController;
    std::vector<bool> onMessageThread;
    const boost::signals2::scoped_connection connection = preferences.blockSizesChanged.connect (
        [&onMessageThread] { onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread()); });

    std::thread host ([&preferences] { preferences.SetMaximumBlockSize (128); });
    host.join();
    EXPECT_TRUE (onMessageThread.empty());

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (onMessageThread, std::vector<bool> { true });
    EXPECT_EQ (preferences.GetBlockSizes().current, 128);
}

TEST_F (PreferencesTest, TheCoreCarriesTheVersionData)
{
    const auto version = processor.GetCore().preferencesController.GetVersionData();
    EXPECT_EQ (version.versionNumber, "v1.0.5");
    EXPECT_EQ (version.gitCommitHash, "4615735");
    EXPECT_EQ (version.buildType, "RELEASE");
    EXPECT_EQ (processor.GetCore().preferencesController.GetInternalVessasFolder(),
               vessasFolder.Get().getChildFile ("vessas"));
}
