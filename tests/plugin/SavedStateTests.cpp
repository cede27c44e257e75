/*
 * Checks how the plugin saves its state into a host chunk and reads it back, through the
 * processor's getStateInformation and setStateInformation and through SavedState::Write and Read
 * called directly on the parameter state. Chunks come from a live processor, from hand-made XML
 * wrapped by the framework, or from raw bytes that skip parsing, so damaged, deeply nested or
 * foreign input reaches the reader unchanged. Read returns the object stored under irSelection,
 * and the tests check parameters and selection separately, since either can be restored while the
 * other is refused. The fixture tests then follow a restored selection through the load controller
 * to the IR actually in use, including web selections that must come from the local cache.
 */
#include "plugin/AudioPluginAudioProcessor.h"
#include "plugin/SavedState.h"

#include "ir/IrTestSupport.h"
#include "library/LibraryTestSupport.h"
#include "library/ScopedHome.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Reads each parameter's current value in the order parameters.All() yields them, so two vectors
// from this helper compare position by position.
std::vector<float> Values (AudioPluginAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.GetCore().parameters.All())
        values.push_back (parameter->get());
    return values;
}

// Assigns values[i] to the i-th handle; values must hold at least as many entries as All()
// returns, as the sizes are not compared.
void SetAll (AudioPluginAudioProcessor& processor, const std::vector<float>& values)
{
    const auto handles = processor.GetCore().parameters.All();
    for (size_t i = 0; i < handles.size(); ++i)
        *handles[i] = values[i];
}

// One value per parameter, in All() order; ten entries match the ten PARAM children a saved tree
// is expected to hold.
const std::vector<float> moved { 12.5f, -3.0f, -20.0f, 4.5f, -1.5f, 40.0f, 75.0f, 120.0f, 30.0f, 60.0f };

// Parses the XML text and wraps it in the framework's binary container; the text must parse,
// because the parse result is dereferenced unchecked.
juce::MemoryBlock Chunk (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

/** A chunk whose root sets Dry/Wet 80 and Predelay 250, optionally Trim, and names one unknown id. */
juce::MemoryBlock ParamsChunk (const juce::String& rootTag, const juce::String& selection, float trim,
                               bool withTrim)
{
    // The root tag is an argument so tests can hand over a foreign root; the selection is stored
    // verbatim as an attribute, so malformed JSON can be planted here.
    juce::XmlElement root (rootTag);
    root.setAttribute ("selection", selection);

    const auto addParam = [&root] (const juce::String& id, double value)
    {
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    };

    addParam ("dry_wet_mix_parameter", 80.0);
    addParam ("predelay_parameter", 250.0);
    if (withTrim)
        addParam ("trim_parameter", static_cast<double> (trim));
    // An id that matches no parameter, so every test using this chunk also checks that such an
    // entry is skipped rather than spoiling the restore.
    addParam ("no_such_parameter", 3.0);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

// Calls SavedState::Read directly so tests can see the selection it returns; nullopt means no
// usable selection, while parameters may still have been applied.
std::optional<nlohmann::json> Restore (AudioPluginAudioProcessor& processor, const juce::MemoryBlock& chunk)
{
    return SavedState::Read (processor.GetCore().parameterState, chunk.getData(),
                             static_cast<int> (chunk.getSize()));
}
} // namespace

TEST (SavedState, RoundTripsEveryParameterIntoAFreshInstance)
{
    AudioPluginAudioProcessor original;
    SetAll (original, moved);
    juce::MemoryBlock chunk;
    original.getStateInformation (chunk);

    AudioPluginAudioProcessor restored;
    restored.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

    const auto values = Values (restored);
    // Streams the index so a failure names which parameter differs.
    for (size_t i = 0; i < moved.size(); ++i)
        EXPECT_FLOAT_EQ (values[i], moved[i]) << i;
}

TEST (SavedState, WritesTheDocumentedContainer)
{
    AudioPluginAudioProcessor processor;
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);

    const auto* bytes = static_cast<const char*> (chunk.getData());
    // The container is a four-byte magic, a four-byte little-endian text length, the text and one
    // zero byte, so a chunk of nine bytes or less holds no text.
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // Header plus terminator is nine bytes: for a 500-byte text the chunk must be exactly 509
    // bytes, its last byte zero.
    EXPECT_EQ (length + 9u, chunk.getSize());
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    const juce::String text = juce::String::fromUTF8 (bytes + 8, static_cast<int> (length));
    // The XML must be written on a single line; this is checked on the raw text rather than the
    // parsed tree.
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "vessas_parameter_tree");
    // A fresh processor with no IR loaded saves an empty JSON object as its selection.
    EXPECT_EQ (xml->getStringAttribute ("selection"), "{}");
    // One PARAM child per parameter, found by its id attribute, with the value stored as a plain
    // number: reverb time is saved as 100 here.
    EXPECT_EQ (xml->getNumChildElements(), 10);
    const auto* reverbTime = xml->getChildByAttribute ("id", "reverb_time_parameter");
    ASSERT_NE (reverbTime, nullptr);
    EXPECT_EQ (reverbTime->getTagName(), "PARAM");
    EXPECT_EQ (reverbTime->getDoubleAttribute ("value"), 100.0);
}

TEST (SavedState, WritesAPresentSelectionUnderIrSelection)
{
    AudioPluginAudioProcessor processor;
    // The strings carry quotes, angle brackets and an ampersand, which must survive both XML
    // attribute escaping and JSON escaping in each direction.
    const auto selection = nlohmann::json { { "irId", "hall \"A\" <1>" }, { "vessaId", "x&y" } };
    juce::MemoryBlock chunk;
    SavedState::Write (processor.GetCore().parameterState, selection, chunk);

    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_NE (xml, nullptr);
    // Write nests the selection under irSelection; Read undoes that and returns the inner object,
    // so the round trip compares equal to the original.
    EXPECT_EQ (xml->getStringAttribute ("selection").toStdString(),
               R"({"irSelection":{"irId":"hall \"A\" <1>","vessaId":"x&y"}})");
    EXPECT_EQ (Restore (processor, chunk), selection);
}

TEST (SavedState, DamagedChunksChangeNothing)
{
    // A good chunk from a processor with every parameter moved, so any partial apply of a damaged
    // copy would show against the fresh processor's values.
    juce::MemoryBlock valid;
    {
        AudioPluginAudioProcessor other;
        SetAll (other, moved);
        other.getStateInformation (valid);
    }

    juce::MemoryBlock wrongMagic (valid);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock negativeLength (valid);
    // Byte 7 is the top byte of the little-endian length, so 0x80 there makes the length negative.
    static_cast<char*> (negativeLength.getData())[7] = static_cast<char> (0x80);
    juce::MemoryBlock brokenXml (valid);
    static_cast<char*> (brokenXml.getData())[8] = '{'; // the text no longer starts with a tag
    // XML allows an attribute once per element; the framework keeps a repeat, reads the first and
    // saves the last, so the restored value would change at the next save.
    const auto repeatedAttribute =
        Chunk (juce::AudioProcessor::getXmlFromBinary (valid.getData(), static_cast<int> (valid.getSize()))
                   ->toString()
                   .replace ("id=\"input_gain_parameter\" value=",
                             "id=\"input_gain_parameter\" value=\"-1\" value="));

    // Not UTF-8: the framework's decoder would step over the end of the text while parsing it.
    juce::MemoryBlock notUtf8 (valid);
    // Overwrites four bytes lying within the last eleven bytes of the text, just before the
    // closing tag and terminator.
    std::memset (static_cast<char*> (notUtf8.getData()) + notUtf8.getSize() - 12, 0xff, 4);

    const struct
    {
        const char* name;
        juce::MemoryBlock chunk;
    } cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "negative length", negativeLength },
        { "broken XML", brokenXml },
        { "truncated", juce::MemoryBlock (valid.getData(), valid.getSize() / 3) },
        { "an attribute given twice", repeatedAttribute },
        { "text that is not UTF-8", notUtf8 },
    };

    // Each case gets a fresh processor so a partial apply left by one case cannot hide another.
    for (const auto& c : cases)
    {
        AudioPluginAudioProcessor processor;
        const auto before = Values (processor);
        processor.setStateInformation (c.chunk.getData(), static_cast<int> (c.chunk.getSize()));
        // Values must equal those taken before, and Read must report no selection: a damaged chunk
        // is refused as a whole.
        EXPECT_EQ (Values (processor), before) << c.name;
        EXPECT_FALSE (Restore (processor, c.chunk).has_value()) << c.name;
    }
}

/** The framework's container around any text, with no parsing on the way in: a depth bomb must
    reach the reader exactly as a hostile host file would hand it over. */
static juce::MemoryBlock RawChunk (const std::string& text)
{
    // Builds the container by hand as magic, length, text and a zero byte, so text the XML writer
    // would never produce still arrives byte for byte.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The length is the byte count of the text and must fit in an int.
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

TEST (SavedState, DeeplyNestedChunksAreRefusedWithoutExhaustingTheStack)
{
    const auto repeat = [] (const std::string& unit, int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += unit;
        return text;
    };

    // parametersApply is true where only the selection attribute is nested too deep, so the PARAM
    // still sets trim to 7; where the XML itself is too deep nothing is read and trim keeps 0.
    const struct
    {
        const char* name;
        std::string xml;
        bool parametersApply;
    } cases[] = {
        { "a selection of 400 KB of nested arrays",
          "<vessas_parameter_tree selection=\"{&quot;irSelection&quot;:" + repeat ("[", 400000)
              + "\"><PARAM id=\"trim_parameter\" value=\"7\"/></vessas_parameter_tree>",
          true },
        { "a selection nested just past the limit",
          "<vessas_parameter_tree selection=\"{&quot;irSelection&quot;:" + repeat ("{&quot;a&quot;:", 64)
              + "1" + repeat ("}", 64)
              + "}\"><PARAM id=\"trim_parameter\" value=\"7\"/></vessas_parameter_tree>",
          true },
        { "200000 nested elements", repeat ("<a>", 200000) + repeat ("</a>", 200000), false },
    };

    for (const auto& c : cases)
    {
        AudioPluginAudioProcessor processor;
        // Read and setStateInformation both run on the same processor; each must refuse the
        // selection, and no IR load may start.
        const auto chunk = RawChunk (c.xml);
        EXPECT_FALSE (Restore (processor, chunk).has_value()) << c.name;
        processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
        EXPECT_EQ (processor.GetCore().parameters.trim->get(), c.parametersApply ? 7.0f : 0.0f) << c.name;
        EXPECT_FALSE (processor.GetCore().loadController.GetLoadingIr().has_value()) << c.name;
    }
}

TEST (SavedState, ForeignRootKeepsParametersButOffersItsSelection)
{
    AudioPluginAudioProcessor processor;
    const auto before = Values (processor);
    // A root other than vessas_parameter_tree is not applied to the parameters, although its PARAM
    // children use known ids, yet its selection attribute is still read.
    const auto selection =
        Restore (processor, ParamsChunk ("some_other_tree", R"({"irSelection":{"irId":"a"}})", 5.0f, true));

    EXPECT_EQ (Values (processor), before);
    ASSERT_TRUE (selection.has_value());
    EXPECT_EQ ((*selection)["irId"], "a");
}

TEST (SavedState, MissingParameterKeepsItsCurrentValue)
{
    AudioPluginAudioProcessor processor;
    *processor.GetCore().parameters.trim = 42.0f;
    // The chunk names dry/wet and predelay but no trim, plus one unknown id.
    Restore (processor, ParamsChunk ("vessas_parameter_tree", "{}", 0.0f, false));

    // Trim keeps the 42 set above rather than returning to a default, while the listed parameters
    // take the chunk's values.
    EXPECT_EQ (processor.GetCore().parameters.trim->get(), 42.0f);
    EXPECT_EQ (processor.GetCore().parameters.dryWetMix->get(), 80.0f);
    EXPECT_EQ (processor.GetCore().parameters.predelay->get(), 250.0f);
}

TEST (SavedState, UnreadableSelectionStillRestoresParameters)
{
    // A truncated object, an array, an object without irSelection and an empty string: each yields
    // no selection while the PARAM values still apply.
    for (const juce::String selection : { "{\"irSelection\":", "[1,2]", "{}", "" })
    {
        AudioPluginAudioProcessor processor;
        const auto restored =
            Restore (processor, ParamsChunk ("vessas_parameter_tree", selection, 7.0f, true));

        EXPECT_FALSE (restored.has_value()) << selection;
        EXPECT_EQ (processor.GetCore().parameters.trim->get(), 7.0f) << selection;
        EXPECT_EQ (processor.GetCore().parameters.dryWetMix->get(), 80.0f) << selection;
    }
}

TEST (SavedState, NonFiniteValuesFallBackToDefaults)
{
    AudioPluginAudioProcessor processor;
    *processor.GetCore().parameters.dryWetMix = 10.0f;
    *processor.GetCore().parameters.outputGain = -3.0f;
    // The values nan and inf are non-finite; those parameters must go to their defaults, 50 for
    // dry/wet and 0 for output gain, not keep 10 and -3.
    Restore (processor, Chunk ("<vessas_parameter_tree selection=\"{}\">"
                               "<PARAM id=\"dry_wet_mix_parameter\" value=\"nan\"/>"
                               "<PARAM id=\"output_gain_parameter\" value=\"inf\"/>"
                               "</vessas_parameter_tree>"));

    EXPECT_EQ (processor.GetCore().parameters.dryWetMix->get(), 50.0f);
    EXPECT_EQ (processor.GetCore().parameters.outputGain->get(), 0.0f);
}

namespace
{
/** A processor with its library in a temporary folder and a user vessa with one stereo IR. */
struct SelectionStateTest : testing::Test
{
    // Writes a 2400-sample stereo IR at 48 kHz, a decaying series where every third sample is
    // positive and the rest negative, to impulse_responses/Hall/centre.wav inside the vessa folder
    // that Hall() selects.
    void SetUp() override
    {
        juce::AudioBuffer<float> ir (2, 2400);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < ir.getNumSamples(); ++i)
                ir.setSample (channel, i,
                              std::exp (-0.002f * static_cast<float> (i)) * (i % 3 == 0 ? 0.4f : -0.2f));

        ASSERT_TRUE (vessa.getFile().getChildFile ("impulse_responses/Hall").createDirectory());
        ASSERT_TRUE (IrTestSupport::WriteAudioFile (
            vessa.getFile().getChildFile ("impulse_responses/Hall/centre.wav"), ir, 48000.0));
    }

    // Built anew on each call, so the tests compare selections by equality.
    IrSelection Hall() const
    {
        return LibraryTestSupport::UserIrSelection (vessa.getFile(), "Saved Hall", "Hall");
    }

    // Starts a load and pumps until its callback runs; returns false when pumping gives up before
    // the callback or when the load reports failure.
    static bool LoadAndWait (AudioPluginAudioProcessor& processor, const IrSelection& selection)
    {
        bool done = false, loaded = false;
        processor.GetCore().loadController.Load (selection,
                                                 [&] (bool result)
                                                 {
                                                     done = true;
                                                     loaded = result;
                                                 });
        return IrTestSupport::PumpUntil ([&done] { return done; }) && loaded;
    }

    // Restoring starts a load that finishes later, so this polls until the current IR equals the
    // selection, passing 5000 as PumpUntil's bound.
    static bool WaitForCurrent (AudioPluginAudioProcessor& processor, const IrSelection& selection)
    {
        return IrTestSupport::PumpUntil (
            [&] { return processor.GetCore().loadController.GetCurrentIr() == selection; }, 5000);
    }

    // The folders hold files and subfolders, so they are removed recursively.
    void TearDown() override
    {
        for (const auto* file : { &vessa, &folderA, &folderB })
            file->getFile().deleteRecursively();
    }

    // Creates the temporary path as a directory before a processor is built on it.
    static juce::File Folder (const juce::TemporaryFile& file)
    {
        file.getFile().createDirectory();
        return file.getFile();
    }

    // Declared before the processors so they are constructed first; each processor gets its own
    // library folder, created by Folder during member initialisation.
    juce::TemporaryFile vessa, folderA, folderB;
    AudioPluginAudioProcessor original { Folder (folderA) };
    AudioPluginAudioProcessor restored { Folder (folderB) };
};
} // namespace

TEST_F (SelectionStateTest, RestoringLoadsTheSavedIrWithTheSavedParameters)
{
    // Moves every parameter and loads Hall before saving, so the chunk carries both.
    SetAll (original, moved);
    ASSERT_TRUE (LoadAndWait (original, Hall()));
    juce::MemoryBlock chunk;
    original.getStateInformation (chunk);

    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_NE (xml, nullptr);
    // The saved selection attribute must hold exactly the Hall selection under irSelection.
    EXPECT_EQ (nlohmann::json::parse (xml->getStringAttribute ("selection").toStdString()),
               (nlohmann::json { { "irSelection", Hall() } }));

    restored.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_TRUE (WaitForCurrent (restored, Hall()));
    EXPECT_EQ (Values (restored), Values (original));
    // Matching irPath shows the IR controller, not only the load controller, switched to the same
    // file.
    EXPECT_EQ (restored.GetCore().irController.GetState().irPath,
               original.GetCore().irController.GetState().irPath);
}

TEST_F (SelectionStateTest, ChunksWithoutAUsableSelectionKeepTheCurrentIr)
{
    // Hall is loaded first, so each case can check it stays current.
    ASSERT_TRUE (LoadAndWait (restored, Hall()));
    // Differs from Hall only in the IR title, and sits in the eight-byte case, so if that
    // header-only chunk were read at all Hall would be replaced.
    auto other = Hall();
    other.ir.title = "Other";

    const struct
    {
        const char* name;
        juce::MemoryBlock chunk;
        // The JSON cases carry trim 9 and must apply it; the eight-byte case keeps only the
        // header, so nothing, parameters included, may be applied.
        bool restoresParameters;
    } cases[] = {
        { "nothing selected", ParamsChunk ("vessas_parameter_tree", "{}", 9.0f, true), true },
        { "malformed JSON", ParamsChunk ("vessas_parameter_tree", "{\"irSelection\":{", 9.0f, true), true },
        { "an incomplete selection",
          ParamsChunk ("vessas_parameter_tree", R"({"irSelection":{"vessa":{"title":"x"}}})", 9.0f, true),
          true },
        { "a selection of the wrong type",
          ParamsChunk ("vessas_parameter_tree",
                       juce::String (nlohmann::json {
                           { "irSelection", { { "vessa", 3 }, { "ir", 1 }, { "targetFormat", "stereo" } } } }
                                         .dump()),
                       9.0f, true),
          true },
        { "eight bytes",
          juce::MemoryBlock (ParamsChunk ("vessas_parameter_tree",
                                          nlohmann::json { { "irSelection", other } }.dump(), 9.0f, true)
                                 .getData(),
                             8),
          false },
    };

    for (const auto& c : cases)
    {
        *restored.GetCore().parameters.trim = 1.0f;
        // Trim is set to 1 before each case, so reading 9 afterwards proves that case applied its
        // parameters.
        restored.setStateInformation (c.chunk.getData(), static_cast<int> (c.chunk.getSize()));
        EXPECT_FALSE (restored.GetCore().loadController.GetLoadingIr().has_value()) << c.name;
        // Gives any load that might have been started time to finish before checking that Hall is
        // still current.
        IrTestSupport::Pump (30);
        EXPECT_EQ (restored.GetCore().loadController.GetCurrentIr(), Hall()) << c.name;
        EXPECT_EQ (restored.GetCore().parameters.trim->get(), c.restoresParameters ? 9.0f : 1.0f) << c.name;
    }
}

TEST_F (SelectionStateTest, AForeignRootLoadsItsSelectionAndLeavesTheParameters)
{
    // The foreign root's trim 9, dry/wet 80 and predelay 250 must not apply, but its Hall
    // selection must load.
    const auto before = Values (restored);
    const auto chunk =
        ParamsChunk ("some_other_tree", nlohmann::json { { "irSelection", Hall() } }.dump(), 9.0f, true);
    restored.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

    ASSERT_TRUE (WaitForCurrent (restored, Hall()));
    EXPECT_EQ (Values (restored), before);
}

TEST (SavedState, ASharedSelectionNamingAHomeFolderReachesNothingOutsideVessasFolders)
{
    // A project file from someone else names the selection: "~" must not reach the home folder,
    // which HOME points at a folder of the test's for the purpose.
    const LibraryTestSupport::ScopedHome home;
    // config is the processor's library folder; userVessa is an empty folder that the second
    // selection names.
    const LibraryTestSupport::TemporaryFolder config, userVessa;
    const auto centre = home.Get().getChildFile ("centre.wav");
    juce::AudioBuffer<float> ir (2, 480);
    ir.clear();
    // A unit impulse on both channels at sample 0, written into the home folder so that a load
    // resolving ~ there would find a readable IR.
    ir.setSample (0, 0, 1.0f);
    ir.setSample (1, 0, 1.0f);
    ASSERT_TRUE (IrTestSupport::WriteAudioFile (centre, ir, 48000.0));
    // Taken after writing the file, so any file later written or removed under home shows as a
    // difference.
    const auto homeBefore = LibraryTestSupport::Snapshot (home.Get());

    LocalHttpServer server;
    ASSERT_TRUE (server.Start());
    // Serves the file under both the literal and the percent-encoded ~, so a web load of vessa id
    // ~ would succeed if it reached the server.
    for (const auto* path : { "/irs/~/ir-1/centre.wav", "/irs/%7E/ir-1/centre.wav" })
        server.SetFile (path, centre, "audio/wav");

    PluginSettings settings;
    // The local server becomes the catalogue in force for this processor.
    settings.contentServers = ContentServers::AtOrigin (server.GetBaseUrl());
    AudioPluginAudioProcessor processor (config.Get(), std::move (settings));
    processor.prepareToPlay (48000.0, 512);

    auto webVessa = LibraryTestSupport::WebIrSelection();
    webVessa.vessa.vessaId = "~";
    auto userVessaThroughHome = LibraryTestSupport::UserIrSelection (userVessa.Get(), "Hall", "Hall");
    // A relativePath of ~ would point the IR into the home folder if it were expanded.
    userVessaThroughHome.ir.relativePath = "~";

    const struct
    {
        const char* name;
        IrSelection selection;
    } cases[] = {
        { "a web vessa with id ~", webVessa },
        { "a user vessa whose IR lies at ~", userVessaThroughHome },
    };

    for (const auto& c : cases)
    {
        const auto chunk = ParamsChunk (
            "vessas_parameter_tree", nlohmann::json { { "irSelection", c.selection } }.dump(), 0.0f, false);
        processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
        // Waits until the controller is idle, then pumps 30 more times so late work can land
        // before the checks.
        ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return processor.GetCore().loadController.IsIdle(); }))
            << c.name;
        IrTestSupport::Pump (30);

        // The selection must not become current, home must be unchanged, and nothing may be cached
        // under config/vessas.
        EXPECT_NE (processor.GetCore().loadController.GetCurrentIr(), c.selection) << c.name;
        EXPECT_EQ (LibraryTestSupport::Snapshot (home.Get()), homeBefore) << c.name;
        EXPECT_TRUE (LibraryTestSupport::Snapshot (config.Get().getChildFile ("vessas")).empty()) << c.name;
    }

    processor.releaseResources();
}

TEST (SavedState, AWebSelectionLoadsFromTheCacheOfItsOwnCatalogueAndNeverFromAnother)
{
    // The catalogue in force is another one, which must hear nothing of these vessas.
    LocalHttpServer inForce;
    ASSERT_TRUE (inForce.Start());
    const LibraryTestSupport::TemporaryFolder config;
    const juce::File demo (VESSAS_DEMO_VESSA_FOR_UNIT_TESTS);
    const auto hall = demo.getChildFile ("impulse_responses/Hall/centre.wav");
    // Web vessas are cached in the vessas folder under the processor's config folder.
    const auto cache = config.Get().getChildFile ("vessas");

    // An earlier build's project and cache: the cache at root/<vessaId>, the selection with no origin.
    juce::MemoryBlock oldChunk;
    // A saved chunk from an earlier build, loaded from the seeds folder; its selection carries no
    // origin.
    ASSERT_TRUE (juce::File (VESSAS_STATE_SEEDS).getChildFile ("web-vessa-mono").loadFileAsData (oldChunk));
    const auto oldSelection =
        nlohmann::json::parse (
            juce::AudioProcessor::getXmlFromBinary (oldChunk.getData(), static_cast<int> (oldChunk.getSize()))
                ->getStringAttribute ("selection")
                .toStdString())
            .at ("irSelection")
            .get<IrSelection>();
    ASSERT_FALSE (oldSelection.vessa.origin.has_value());

    // The same vessa id, cached from a catalogue that is no longer set.
    auto otherSelection = oldSelection;
    // Same vessa id with an origin other than the server in force; its cache lies in a subfolder
    // named after that origin.
    otherSelection.vessa.origin = "http://192.168.1.20:8080";
    otherSelection.vessa.title = "Studio Hall";

    const struct
    {
        const char* name;
        IrSelection selection;
        juce::File folder;
    } cases[] = {
        { "an old project and an old cache", oldSelection, cache.getChildFile ("demo-hall") },
        { "a catalogue no longer set", otherSelection,
          cache.getChildFile ("http_192.168.1.20_8080/demo-hall") },
    };

    for (const auto& c : cases)
    {
        // Seeds each cache folder with the demo Hall IR and a demo-hall.json record listing only
        // the selected IR.
        ASSERT_TRUE (c.folder.getChildFile ("impulse_responses/Hall").createDirectory()) << c.name;
        ASSERT_TRUE (hall.copyFileTo (c.folder.getChildFile ("impulse_responses/Hall/centre.wav"))) << c.name;
        auto record = c.selection.vessa;
        record.irs = { c.selection.ir };
        ASSERT_TRUE (WriteVessaMetadata (c.folder.getChildFile ("demo-hall.json"), record).wasOk()) << c.name;
    }

    PluginSettings settings;
    // inForce is the catalogue in force; every load below must come from the seeded caches, so it
    // must receive no request.
    settings.contentServers = ContentServers::AtOrigin (inForce.GetBaseUrl());
    AudioPluginAudioProcessor processor (config.Get(), std::move (settings));
    processor.prepareToPlay (48000.0, 512);

    for (const auto& c : cases)
    {
        const auto chunk = ParamsChunk (
            "vessas_parameter_tree", nlohmann::json { { "irSelection", c.selection } }.dump(), 0.0f, false);
        processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
        ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return processor.GetCore().loadController.IsIdle(); }))
            << c.name;
        IrTestSupport::Pump (30);
        // A selection without origin loads from the cache root, one with an origin from that
        // origin's subfolder.
        EXPECT_EQ (processor.GetCore().loadController.GetCurrentIr(), c.selection) << c.name;
    }

    // The earlier build's own chunk, byte for byte.
    processor.setStateInformation (oldChunk.getData(), static_cast<int> (oldChunk.getSize()));
    ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return processor.GetCore().loadController.IsIdle(); }));
    IrTestSupport::Pump (30);
    // The earlier build's chunk, applied byte for byte, also loads from the root cache.
    EXPECT_EQ (processor.GetCore().loadController.GetCurrentIr(), oldSelection);

    // Not cached anywhere: the load fails rather than fetch that id from the catalogue in force.
    auto uncached = otherSelection;
    // An id cached nowhere: the load fails and the current IR stays the old selection.
    uncached.vessa.vessaId = "elsewhere";
    const auto chunk = ParamsChunk ("vessas_parameter_tree",
                                    nlohmann::json { { "irSelection", uncached } }.dump(), 0.0f, false);
    processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return processor.GetCore().loadController.IsIdle(); }));
    IrTestSupport::Pump (30);
    EXPECT_EQ (processor.GetCore().loadController.GetCurrentIr(), oldSelection);

    EXPECT_TRUE (inForce.GetRequests().empty());
    processor.releaseResources();
}
