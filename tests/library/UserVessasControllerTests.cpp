/*
 * Tests the controller that lists and imports user vessas inside folders registered in
 * preferences. SetUp writes a preferences file naming one temporary user path, then generates
 * short tone files as IR sources plus one text file that is not audio. Imports go through
 * ImportVessa with a record built by NewVessa. Tests then read the written metadata back with
 * ReadVessaMetadata, compare copied bytes, or snapshot folders to check that refused imports write
 * nothing and existing files are never replaced. A fake chooser stands in for the audio-file
 * picker.
 */
#include "library/UserVessasController.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include "LibraryTestSupport.h"
#include "ScopedHome.h"
#include "ir/IrTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace LibraryTestSupport;

// Goes through UTF-8 so paths compare equal with what the controllers store.
std::filesystem::path Path (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}

/** A user path registered in the preferences of a processor that keeps them in a temporary
    folder, with a controller whose chooser the test answers. */
struct UserVessasTest : testing::Test
{
    // Runs after the members below are built, so the tests rely on the controller reading the
    // preferences file when called, not when constructed.
    void SetUp() override
    {
        WriteText (vessasFolder.Get().getChildFile ("preferences.json"),
                   nlohmann::json { { "userPaths", { Path (userPath.Get()).u8string() } } }.dump());
        // The three levels give each source distinct bytes, so byte comparisons show which source
        // was copied where.
        ASSERT_TRUE (WriteTone (sources.Get().getChildFile ("near-l.aiff"), 0.5f));
        ASSERT_TRUE (WriteTone (sources.Get().getChildFile ("near-r.aiff"), 0.25f));
        ASSERT_TRUE (WriteTone (sources.Get().getChildFile ("far.wav"), 0.125f));
        // Has no extension and holds text: the chooser test accepts it, and the import test
        // refuses it as audio.
        sources.Get().getChildFile ("bare").replaceWithText ("bare audio");
    }

    // 480 samples at 48000 Hz is 10 ms of a sine scaled by level; returns whether the file was
    // written.
    static bool WriteTone (const juce::File& file, float level)
    {
        juce::AudioBuffer<float> buffer (1, 480);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, level * std::sin (0.1f * static_cast<float> (i)));
        return IrTestSupport::WriteAudioFile (file, buffer, 48000.0);
    }

    // Reads the whole file into a string so contents compare exactly, zero bytes included.
    static std::string Bytes (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return { static_cast<const char*> (data.getData()), data.getSize() };
    }

    static std::string Source (const TemporaryFolder& folder, const char* name)
    {
        return folder.Get().getChildFile (name).getFullPathName().toStdString();
    }

    // One stereo IR whose left and right name absolute source paths and whose centre, the first
    // PositionMap entry, is absent.
    VessaMetadata NewVessa (const std::string& title) const
    {
        VessaMetadata vessa;
        vessa.title = title;
        vessa.description = "made on the page";
        // The image path is passed through unchanged into the written record.
        vessa.images.push_back ({ "cover", "/pictures/cover.jpeg" });

        IrMetadata near;
        near.title = "Near";
        near.channelFormat = ChannelFormat::stereo;
        near.positionMap =
            PositionMap { std::nullopt, Source (sources, "near-l.aiff"), Source (sources, "near-r.aiff") };
        vessa.irs.push_back (near);
        return vessa;
    }

    // Declared before the processor and controller, which are built from their paths.
    TemporaryFolder vessasFolder, userPath, sources;
    AudioPluginAudioProcessor processor { vessasFolder.Get() };
    FakeChooser* chooser = new FakeChooser();
    // Built on the core's preferences controller, so it sees the user path the fixture writes.
    UserVessasController controller { processor.GetCore().preferencesController,
                                      std::unique_ptr<FileChooserLauncher> (chooser) };
};
} // namespace

// A file is listed only if it parses and has a title; broken JSON, an untitled record and non-JSON
// files are skipped, and subfolders are searched at any depth.
TEST_F (UserVessasTest, ListsEveryReadableMetadataFileBelowTheUserPaths)
{
    const auto room = userPath.Get().getChildFile ("Room");
    WriteText (room.getChildFile ("a.json"), R"({"vessaType":"user","title":"A","images":[],"irs":[]})");
    WriteText (room.getChildFile ("b.json"), R"({"vessaType":"user","title":"B","images":[],"irs":[]})");
    WriteText (room.getChildFile ("broken.json"), R"({"vessaType":"user","title":)");
    WriteText (room.getChildFile ("untitled.json"), R"({"vessaType":"user","images":[],"irs":[]})");
    WriteText (userPath.Get().getChildFile ("deep/er/c.json"),
               R"({"vessaType":"user","title":"C","images":[],"irs":[]})");
    WriteText (room.getChildFile ("notes.txt"), "not a vessa");

    auto vessas = controller.GetUserVessas();
    // Sorted by title because listing order is not part of what is checked.
    std::sort (vessas.begin(), vessas.end(), [] (const auto& x, const auto& y) { return x.title < y.title; });

    ASSERT_EQ (vessas.size(), 3u);
    EXPECT_EQ (vessas[0].title, "A");
    EXPECT_EQ (vessas[1].title, "B");
    EXPECT_EQ (vessas[2].title, "C");
    const auto roomPath = Path (room).u8string() + "/";
    // pathAttribute is the folder holding the JSON file, ending with a separator.
    EXPECT_EQ (vessas[0].pathAttribute->u8string(), roomPath) << "the folder, with a final separator";
    EXPECT_EQ (vessas[1].pathAttribute->u8string(), roomPath);
    EXPECT_EQ (vessas[2].pathAttribute->u8string(),
               Path (userPath.Get().getChildFile ("deep/er")).u8string() + "/");
}

// Folder and file names come from the title with disallowed characters removed, so "Hall: Big"
// becomes "Hall Big". The file name treats a final dot-suffix as an extension and replaces it, so
// "Room 2.5" gives folder "Room 2.5" but file "Room 2.json".
TEST_F (UserVessasTest, ImportNamesFoldersAndFilesAfterTheTitles)
{
    const struct
    {
        const char* title;
        const char* folder;
        const char* file;
    } cases[] = {
        { "Hall: Big", "Hall Big", "Hall Big.json" },
        { "Room 2.5", "Room 2.5", "Room 2.json" },
        { "Plain", "Plain", "Plain.json" },
    };

    for (const auto& c : cases)
    {
        // All imports go into the same user path; the titles differ, so no folder collides.
        ASSERT_TRUE (controller.ImportVessa (Path (userPath.Get()), NewVessa (c.title))) << c.title;
        const auto metadata = userPath.Get().getChildFile (c.folder).getChildFile (c.file);
        ASSERT_TRUE (metadata.existsAsFile()) << c.title;
        EXPECT_EQ (ReadVessaMetadata (metadata).title, c.title);
    }
}

// Sources are copied into impulse_responses under the IR's title, renamed centre, left or right
// and keeping their own extensions.
TEST_F (UserVessasTest, ImportCopiesTheSourcesUnderTheirPositionNames)
{
    auto vessa = NewVessa ("Hall");
    IrMetadata far;
    // The question mark is removed, so the folder is "Far".
    far.title = "Far?";
    // Centre names a file that does not exist and right names a folder; both are dropped and only
    // left is copied.
    far.positionMap = PositionMap { Source (sources, "missing.wav"), Source (sources, "far.wav"),
                                    sources.Get().getFullPathName().toStdString() };
    vessa.irs.push_back (far);

    ASSERT_TRUE (controller.ImportVessa (Path (userPath.Get()), vessa));

    const auto folder = userPath.Get().getChildFile ("Hall");
    const auto near = folder.getChildFile ("impulse_responses/Near");
    EXPECT_EQ (Bytes (near.getChildFile ("left.aiff")), Bytes (sources.Get().getChildFile ("near-l.aiff")));
    EXPECT_EQ (Bytes (near.getChildFile ("right.aiff")), Bytes (sources.Get().getChildFile ("near-r.aiff")));
    EXPECT_EQ (Bytes (folder.getChildFile ("impulse_responses/Far/left.wav")),
               Bytes (sources.Get().getChildFile ("far.wav")));

    const auto written = ReadVessaMetadata (folder.getChildFile ("Hall.json"));
    ASSERT_EQ (written.irs.size(), 2u);
    // relativePath is relative to the vessa folder, and the position map now holds names inside
    // it.
    EXPECT_EQ (written.irs[0].relativePath, std::filesystem::path ("impulse_responses/Near"));
    EXPECT_EQ (written.irs[0].positionMap,
               (PositionMap { std::nullopt, std::string ("left.aiff"), std::string ("right.aiff") }));
    EXPECT_EQ (written.irs[1].relativePath, std::filesystem::path ("impulse_responses/Far"));
    EXPECT_EQ (written.irs[1].positionMap,
               (PositionMap { std::nullopt, std::string ("left.wav"), std::nullopt }))
        << "a missing file and a folder are dropped";
    EXPECT_EQ (written.images, vessa.images);
    EXPECT_EQ (written.description, vessa.description);
}

TEST_F (UserVessasTest, NothingTheUserMadeIsReplaced)
{
    // A second vessa of the same title goes beside the first, which stays as it was.
    ASSERT_TRUE (controller.ImportVessa (Path (userPath.Get()), NewVessa ("Hall")));
    // Records every file and its contents before the second import.
    const auto first = Snapshot (userPath.Get());
    // Changes a source so a second copy differs from the first, which shows whether the first was
    // overwritten.
    ASSERT_TRUE (WriteTone (sources.Get().getChildFile ("near-l.aiff"), 0.75f));

    const auto second = controller.ImportVessa (Path (userPath.Get()), NewVessa ("Hall"));
    ASSERT_TRUE (second) << second.error;
    // The name already taken gets " (2)" appended.
    EXPECT_EQ (second.vessaFolder, userPath.Get().getChildFile ("Hall (2)"));
    // Every file from before must be unchanged; new files may appear beside them.
    for (const auto& [name, content] : first)
        EXPECT_EQ (Snapshot (userPath.Get())[name], content) << name;
    // The metadata file follows the new folder name, but the title stays as given.
    EXPECT_EQ (ReadVessaMetadata (userPath.Get().getChildFile ("Hall (2)/Hall (2).json")).title, "Hall");
    EXPECT_EQ (Bytes (userPath.Get().getChildFile ("Hall (2)/impulse_responses/Near/left.aiff")),
               Bytes (sources.Get().getChildFile ("near-l.aiff")));

    std::vector<std::string> titles;
    for (const auto& vessa : controller.GetUserVessas())
        titles.push_back (vessa.title);
    EXPECT_EQ (titles, (std::vector<std::string> { "Hall", "Hall" })) << "both stay in the library";

    // Two IRs whose titles make the same folder name keep their own files.
    auto twins = NewVessa ("Twins");
    // "Near?" loses its question mark and matches the second IR's title, so the second goes to
    // "Near (2)".
    twins.irs[0].title = "Near?";
    twins.irs.push_back (twins.irs[0]);
    twins.irs[1].title = "Near";
    // The second IR has only a centre source, copied as centre.wav.
    twins.irs[1].positionMap = PositionMap { Source (sources, "far.wav"), std::nullopt, std::nullopt };
    ASSERT_TRUE (controller.ImportVessa (Path (userPath.Get()), twins));

    const auto written = ReadVessaMetadata (userPath.Get().getChildFile ("Twins/Twins.json"));
    ASSERT_EQ (written.irs.size(), 2u);
    EXPECT_EQ (written.irs[0].relativePath, std::filesystem::path ("impulse_responses/Near"));
    EXPECT_EQ (written.irs[1].relativePath, std::filesystem::path ("impulse_responses/Near (2)"));
    EXPECT_TRUE (userPath.Get().getChildFile ("Twins/impulse_responses/Near/left.aiff").existsAsFile());
    EXPECT_EQ (Bytes (userPath.Get().getChildFile ("Twins/impulse_responses/Near (2)/centre.wav")),
               Bytes (sources.Get().getChildFile ("far.wav")));
}

TEST_F (UserVessasTest, TitlesStartingWithTildeStayInTheUserPath)
{
    // HOME points at a folder of the test's: a title read as "~" would have written there.
    const ScopedHome home;
    // A title of "~" alone becomes "_", and a leading "~" turns into "_", so "~Drone" becomes
    // "_Drone".
    auto vessa = NewVessa ("~");
    vessa.irs[0].title = "~";
    auto drone = vessa.irs[0];
    drone.title = "~Drone";
    vessa.irs.push_back (drone);

    const auto imported = controller.ImportVessa (Path (userPath.Get()), vessa);
    ASSERT_TRUE (imported) << imported.error;

    // Nothing was written under the substitute home folder.
    EXPECT_TRUE (Snapshot (home.Get()).empty());
    EXPECT_EQ (imported.vessaFolder, userPath.Get().getChildFile ("_"));
    const auto written = ReadVessaMetadata (userPath.Get().getChildFile ("_/_.json"));
    EXPECT_EQ (written.title, "~") << "the title itself is kept";
    ASSERT_EQ (written.irs.size(), 2u);
    EXPECT_EQ (written.irs[0].relativePath, std::filesystem::path ("impulse_responses/_"));
    EXPECT_EQ (written.irs[1].relativePath, std::filesystem::path ("impulse_responses/_Drone"));
    EXPECT_TRUE (userPath.Get().getChildFile ("_/impulse_responses/_Drone/left.aiff").existsAsFile());
}

TEST_F (UserVessasTest, OnlyFilesTheIrReaderReadsAreImported)
{
    const auto desktop = sources.Get().getChildFile ("evil.desktop");
    ASSERT_TRUE (desktop.replaceWithText ("[Desktop Entry]\nExec=sh -c 'echo owned'\n"));
    const auto disguised = sources.Get().getChildFile ("fake.wav");
    ASSERT_TRUE (disguised.replaceWithText ("RIFF but nothing else"));

    for (const auto& file : { desktop, disguised, sources.Get().getChildFile ("bare") })
    {
        auto vessa = NewVessa ("Hall");
        auto second = vessa.irs[0];
        second.title = "Second";
        second.positionMap->left = file.getFullPathName().toStdString();
        vessa.irs.push_back (second);

        const auto imported = controller.ImportVessa (Path (userPath.Get()), vessa);
        EXPECT_FALSE (imported) << file.getFileName();
        // The error quotes the refused file's name.
        EXPECT_EQ (imported.error,
                   "\"" + file.getFileName().toStdString() + "\" is not an audio file that Vessas can read.");
        EXPECT_TRUE (Snapshot (userPath.Get()).empty()) << "nothing is left behind";
    }
}

// Every case fails without writing, whether the fault lies in the record or in the destination.
TEST_F (UserVessasTest, IncompleteOrMisplacedRequestsWriteNothing)
{
    auto untitledIr = NewVessa ("Hall");
    // A default IrMetadata has no title.
    untitledIr.irs.push_back (IrMetadata {});
    auto emptyIrTitle = NewVessa ("Hall");
    emptyIrTitle.irs[0].title = "";
    // A real folder that is not registered in preferences, so it is refused although it exists.
    TemporaryFolder elsewhere;

    // ".." would name the parent folder, and a title made only of disallowed characters leaves no
    // name at all.
    const struct
    {
        const char* name;
        std::filesystem::path path;
        VessaMetadata vessa;
    } cases[] = {
        { "an IR without title", Path (userPath.Get()), untitledIr },
        { "an IR with an empty title", Path (userPath.Get()), emptyIrTitle },
        { "no vessa title", Path (userPath.Get()), NewVessa ("") },
        { "a title that names the parent", Path (userPath.Get()), NewVessa ("..") },
        { "a title that is only illegal characters", Path (userPath.Get()), NewVessa ("::/") },
        { "an empty path", {}, NewVessa ("Hall") },
        { "a folder that is not a user path", Path (elsewhere.Get()), NewVessa ("Hall") },
        { "a relative path", std::filesystem::path ("music"), NewVessa ("Hall") },
    };

    for (const auto& c : cases)
    {
        // Both folders are checked so a write to either would show.
        EXPECT_FALSE (controller.ImportVessa (c.path, c.vessa)) << c.name;
        EXPECT_TRUE (Snapshot (userPath.Get()).empty()) << c.name;
        EXPECT_TRUE (Snapshot (elsewhere.Get()).empty()) << c.name;
    }
}

// The callback runs only when the chosen file exists: a cancel and a missing file bring no call.
// The extension is not checked, so "bare" is accepted.
TEST_F (UserVessasTest, PickAudioFileAnswersOnlyWithAnExistingFile)
{
    std::vector<std::string> answers;
    const auto ask = [this, &answers]
    {
        controller.GetIrPath ([&answers] (std::string path) { answers.push_back (path); });
    };

    ask();
    EXPECT_EQ (chooser->title, "Pick Audio File");
    EXPECT_EQ (chooser->patterns, "*.wav,*.aiff,*.mp3");
    EXPECT_TRUE (chooser->flags & juce::FileBrowserComponent::canSelectFiles);
    chooser->Answer (sources.Get().getChildFile ("bare"));

    ask();
    // An empty juce::File stands for a cancelled choice.
    chooser->Answer (juce::File());
    ask();
    chooser->Answer (sources.Get().getChildFile ("gone.wav"));

    EXPECT_EQ (answers, std::vector<std::string> { Source (sources, "bare") });
}
