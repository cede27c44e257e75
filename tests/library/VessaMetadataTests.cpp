/*
 * Tests JSON conversion of vessa and IR metadata records, reading and writing metadata files, the
 * target formats a bus layout allows, and joining names from records onto folders. Records convert
 * through nlohmann::json; keys come out sorted because its default object type is ordered, and
 * absent optionals write no key. Tests check field-by-field round trips, the library's own error
 * messages for wrong types and missing keys, and the fallback for unknown enumeration values. They
 * also check that path joins refuse anything that leaves the folder or has a component starting
 * with "~".
 */
#include "foundation/ContainedPath.h"
#include "ir/TargetFormats.h"
#include "library/VessaMetadata.h"

#include "LibraryTestSupport.h"
#include "ScopedHome.h"

#include <gtest/gtest.h>

using json = nlohmann::json;

namespace
{
// Sets every field of the vessa and of one IR, and leaves a second IR with only relativePath, so
// round trips cover present and absent optionals alike. The title has a non-ASCII letter to
// exercise UTF-8.
VessaMetadata FullVessa()
{
    VessaMetadata vessa;
    vessa.vessaType = VessaType::web;
    vessa.title = "Cathédrale";
    vessa.vessaId = "v-17";
    vessa.description = "A large stone nave";
    vessa.attribution = "Recorded by us";
    vessa.license = "CC-BY-4.0";
    // The first image has an empty path, which must still round-trip.
    vessa.images = { { "img-1", "" }, { "img-2", "/pictures/2.jpeg" } };
    vessa.coverImageId = "img-1";
    vessa.pathAttribute = "/home/someone/Vessas/Cathédrale";

    IrMetadata stereo;
    stereo.irId = "ir-1";
    stereo.channelFormat = ChannelFormat::stereo;
    stereo.positionMap = PositionMap { std::nullopt, std::string ("l.wav"), std::string ("r.wav") };
    stereo.title = "Nave";
    stereo.description = "Left and right sources";
    stereo.relativePath = "impulse-responses/ir-1";

    IrMetadata bare;
    bare.relativePath = "impulse_responses/Bare";

    vessa.irs = { stereo, bare };
    return vessa;
}
} // namespace

// Optional fields missing from the input stay unset, and writing back gives compact JSON with keys
// in alphabetical order.
TEST (VessaMetadata, MinimalVessaWritesBackCompactWithSortedKeys)
{
    const auto text = R"({"vessaType":"user","title":"Hall","images":[],"irs":[]})";
    const auto vessa = json::parse (text).get<VessaMetadata>();

    EXPECT_FALSE (vessa.vessaId.has_value());
    EXPECT_FALSE (vessa.pathAttribute.has_value());
    EXPECT_EQ (json (vessa).dump(), R"({"images":[],"irs":[],"title":"Hall","vessaType":"user"})");
}

TEST (VessaMetadata, EveryRecordRoundTripsFieldByField)
{
    const auto vessa = FullVessa();
    EXPECT_EQ (json (vessa).get<VessaMetadata>(), vessa);

    // Bundles the vessa, one of its IRs and a target format, which is written as its name.
    const IrSelection selection { vessa, vessa.irs[0], TargetFormat::trueStereo };
    const auto written = json (IrSelectionOptional { selection });
    EXPECT_EQ (written.at ("irSelection").at ("targetFormat"), "trueStereo");
    EXPECT_EQ (json::parse (written.dump()).get<IrSelectionOptional>().irSelection, selection);

    // Empty optional wrappers write an empty object and read back as unset.
    EXPECT_EQ (json (IrSelectionOptional {}).dump(), "{}");
    EXPECT_EQ (json (VessaMetadataOptional {}).dump(), "{}");
    EXPECT_FALSE (json::object().get<IrSelectionOptional>().irSelection.has_value());
    EXPECT_EQ (json (VessaMetadataOptional { vessa }).get<VessaMetadataOptional>().vessaMetadata, vessa);

    // Absent optionals write no key at all, never null.
    EXPECT_EQ (json (vessa.irs[1]).dump(), R"({"relativePath":"impulse_responses/Bare"})");
}

// The expected text only needs to appear somewhere in the error message. A null value is a type
// error, not a missing key.
TEST (VessaMetadata, WrongTypesAndMissingKeysRaiseTheLibrarysErrors)
{
    const struct
    {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        { "null description", R"({"vessaType":"user","title":"T","images":[],"irs":[],"description":null})",
          "type must be string, but is null" },
        { "numeric title", R"({"vessaType":"user","title":5,"images":[],"irs":[]})",
          "type must be string, but is number" },
        { "images not an array", R"({"vessaType":"user","title":"T","images":{},"irs":[]})",
          "type must be array, but is object" },
        { "irs null", R"({"vessaType":"user","title":"T","images":[],"irs":null})",
          "type must be array, but is null" },
        { "missing title", R"({"vessaType":"user","images":[],"irs":[]})", "key 'title' not found" },
        { "missing vessaType", R"({"title":"T","images":[],"irs":[]})", "key 'vessaType' not found" },
        { "image without imagePath",
          R"({"vessaType":"user","title":"T","images":[{"imageId":"a"}],"irs":[]})",
          "key 'imagePath' not found" },
        { "ir without relativePath", R"({"vessaType":"user","title":"T","images":[],"irs":[{"title":"x"}]})",
          "key 'relativePath' not found" },
        { "position map not an object",
          R"({"vessaType":"user","title":"T","images":[],"irs":[{"relativePath":"a","positionMap":"x"}]})",
          "type must be object, but is string" },
        { "null centre",
          R"({"vessaType":"user","title":"T","images":[],"irs":[{"relativePath":"a","positionMap":{"centre":null}}]})",
          "type must be string, but is null" },
        { "null pathAttribute",
          R"({"vessaType":"user","title":"T","images":[],"irs":[],"pathAttribute":null})",
          "type must be string, but is null" },
    };

    for (const auto& c : cases)
    {
        try
        {
            (void)json::parse (c.text).get<VessaMetadata>();
            // Any case that converts without throwing counts as a failure.
            ADD_FAILURE() << c.name << ": no error";
        }
        catch (const json::exception& error)
        {
            EXPECT_NE (std::string (error.what()).find (c.message), std::string::npos)
                << c.name << ": " << error.what();
        }
    }

    // An IrSelection needs a full vessa record, and an empty object lacks the required keys.
    EXPECT_THROW ((void)json::parse (R"({"vessa":{},"ir":{"relativePath":"a"}})").get<IrSelection>(),
                  json::exception);
}

// Any value that is not a known name, including other types and a differently cased name, reads as
// the first enumerator: user for vessa type, mono for channel and target formats.
TEST (VessaMetadata, UnknownEnumerationValuesReadAsTheFirstValue)
{
    const auto vessaTypeOf = [] (json value)
    {
        return json {
            { "vessaType", value }, { "title", "T" }, { "images", json::array() }, { "irs", json::array() }
        }.get<VessaMetadata>()
            .vessaType;
    };

    EXPECT_EQ (vessaTypeOf ("web"), VessaType::web);
    EXPECT_EQ (vessaTypeOf ("cloud"), VessaType::user);
    EXPECT_EQ (vessaTypeOf (1), VessaType::user);
    EXPECT_EQ (vessaTypeOf (nullptr), VessaType::user);

    for (const auto& value : { json ("surround"), json (nullptr), json (2), json ("Stereo") })
    {
        const auto ir = json { { "relativePath", "a" }, { "channelFormat", value } }.get<IrMetadata>();
        // A present but unknown channelFormat still gives a value rather than an absent one.
        ASSERT_TRUE (ir.channelFormat.has_value()) << value;
        EXPECT_EQ (*ir.channelFormat, ChannelFormat::mono) << value;
    }

    EXPECT_EQ (json ("5.1").get<TargetFormat>(), TargetFormat::mono);

    // Each known value survives a write and a read.
    for (const auto format :
         { ChannelFormat::mono, ChannelFormat::stereo, ChannelFormat::foa, ChannelFormat::quadraphonic })
        EXPECT_EQ (json (format).get<ChannelFormat>(), format);

    for (const auto format : { TargetFormat::mono, TargetFormat::stereo, TargetFormat::trueStereo,
                               TargetFormat::foa, TargetFormat::quadraphonic })
        EXPECT_EQ (json (format).get<TargetFormat>(), format);
}

// Written files use four-space indentation with a trailing newline, fully replace longer old
// content, and hold only the record's fields.
TEST (VessaMetadata, MetadataFilesAreIndentedAndDropUnknownKeys)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto file = folder.getFile().getChildFile ("vessa.json");
    ASSERT_TRUE (file.replaceWithText ("stale content that is much longer than what replaces it"));

    // An object from the page may carry keys of its own; they do not reach the file.
    auto fromPage = json (FullVessa());
    fromPage["captureDate"] = "2026-01-01";
    fromPage["tags"] = { "stone", "large" };

    // Keys the record does not know are lost when converting to VessaMetadata, before anything is
    // written.
    WriteVessaMetadata (file, fromPage.get<VessaMetadata>());

    const auto text = file.loadFileAsString().toStdString();
    EXPECT_EQ (text, json (FullVessa()).dump (4) + "\n");
    // attribution sorts first among the keys, so the file opens with it.
    EXPECT_EQ (text.rfind ("{\n    \"attribution\": ", 0), 0u);
    EXPECT_EQ (text.find ("captureDate"), std::string::npos);
    EXPECT_EQ (ReadVessaMetadata (file), FullVessa());

    EXPECT_TRUE (WriteVessaMetadata (file, FullVessa()).wasOk());

    // A missing folder, or a folder where the file should be, writes nothing, says so and raises
    // nothing.
    const auto nowhere = folder.getFile().getChildFile ("missing").getChildFile ("vessa.json");
    EXPECT_TRUE (WriteVessaMetadata (nowhere, FullVessa()).failed());
    EXPECT_FALSE (nowhere.exists());

    const auto occupied = folder.getFile().getChildFile ("occupied.json");
    // Makes occupied.json a folder by creating a file inside it.
    ASSERT_TRUE (occupied.getChildFile ("keep").create());
    EXPECT_TRUE (WriteVessaMetadata (occupied, FullVessa()).failed());
    EXPECT_TRUE (occupied.isDirectory());
}

TEST (VessaMetadata, ReadingAMissingOrDamagedFileRaises)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    EXPECT_ANY_THROW (ReadVessaMetadata (folder.getFile().getChildFile ("absent.json")));
    // A folder in place of the file also throws.
    EXPECT_ANY_THROW (ReadVessaMetadata (folder.getFile()));

    const auto damaged = folder.getFile().getChildFile ("damaged.json");
    ASSERT_TRUE (damaged.replaceWithText (R"({"vessaType":"user","title":)"));
    // Truncated text raises a parse error, and valid JSON of the wrong shape raises a conversion
    // error.
    EXPECT_THROW (ReadVessaMetadata (damaged), json::parse_error);

    const auto wrong = folder.getFile().getChildFile ("wrong.json");
    ASSERT_TRUE (wrong.replaceWithText (R"([1, 2, 3])"));
    EXPECT_THROW (ReadVessaMetadata (wrong), json::exception);

    // Refused while parsing, long before copying it could recurse through every level.
    const auto deep = folder.getFile().getChildFile ("deep.json");
    ASSERT_TRUE (deep.replaceWithText (R"({"vessaType":"user","title":"t","irs":)"
                                       + juce::String::repeatedString ("[", 400000)));
    // The nesting is refused with json::out_of_range rather than read.
    EXPECT_THROW (ReadVessaMetadata (deep), json::out_of_range);
}

// ComputeValidTargetFormats lists the allowed formats in preference order for an input and output
// layout, and the order is checked: mono into stereo lists stereo first, stereo into stereo lists
// trueStereo first. A 5.1 output or a disabled input gives none.
TEST (TargetFormats, ValidFormatsFollowTheBusLayout)
{
    using Set = juce::AudioChannelSet;
    using F = TargetFormat;

    const struct
    {
        const char* name;
        Set input;
        Set output;
        std::vector<F> valid;
    } cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), { F::mono } },
        { "stereo/mono", Set::stereo(), Set::mono(), { F::mono } },
        { "mono/stereo", Set::mono(), Set::stereo(), { F::stereo, F::trueStereo } },
        { "stereo/stereo", Set::stereo(), Set::stereo(), { F::trueStereo, F::stereo } },
        { "stereo/quadraphonic", Set::stereo(), Set::quadraphonic(), { F::trueStereo, F::stereo } },
        { "foa/foa", Set::ambisonic (1), Set::ambisonic (1), { F::foa } },
        { "mono/foa", Set::mono(), Set::ambisonic (1), { F::foa } },
        { "quadraphonic/quadraphonic",
          Set::quadraphonic(),
          Set::quadraphonic(),
          { F::quadraphonic, F::foa } },
        { "mono/5.1", Set::mono(), Set::create5point1(), {} },
        { "disabled/stereo", Set::disabled(), Set::stereo(), {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ComputeValidTargetFormats (c.input, c.output), c.valid) << c.name;

    // SupportsTargetFormat depends on the output layout alone and must agree with this table for
    // every format.
    const struct
    {
        Set output;
        std::vector<F> supported;
    } supports[] = {
        { Set::mono(), { F::mono } },       { Set::stereo(), { F::stereo, F::trueStereo } },
        { Set::ambisonic (1), { F::foa } }, { Set::quadraphonic(), { F::foa, F::quadraphonic } },
        { Set::create5point1(), {} },
    };

    for (const auto& s : supports)
        for (const auto format : { F::mono, F::stereo, F::trueStereo, F::foa, F::quadraphonic })
            EXPECT_EQ (SupportsTargetFormat (s.output, format),
                       std::find (s.supported.begin(), s.supported.end(), format) != s.supported.end())
                << s.output.getDescription() << " " << json (format);
}

TEST (ContainedPath, NamesFromRecordsStayInsideTheirFolder)
{
    // "~" names a home folder to the framework: with HOME pointing at a folder of its own, a join that
    // still expanded it would land there instead of failing.
    const LibraryTestSupport::ScopedHome home;
    // The join is computed from the path text, so this folder need not exist.
    const auto folder = juce::File ("/data/vessas");

    // None means the join is refused. ".." as a whole component escapes the folder, while
    // "..hidden" is an ordinary name. A "~" at the start of any component is refused, but inside a
    // name as in "a~b" it is kept.
    const struct
    {
        const char* relative;
        std::optional<juce::File> expected;
    } cases[] = {
        { "impulse_responses/Hall", folder.getChildFile ("impulse_responses").getChildFile ("Hall") },
        { "ir.wav", folder.getChildFile ("ir.wav") },
        { "./ir.wav", folder.getChildFile ("ir.wav") },
        { "", folder },
        { "..", std::nullopt },
        { "../other/ir.wav", std::nullopt },
        { "a/../../ir.wav", std::nullopt },
        { "a/..", std::nullopt },
        { "/etc/passwd", std::nullopt },
        { "..hidden", folder.getChildFile ("..hidden") },
        { "~", std::nullopt },
        { "~root", std::nullopt },
        { "~x", std::nullopt },
        { "~/.config/autostart", std::nullopt },
        { "impulse_responses/~", std::nullopt },
        { "impulse_responses/~x/centre.wav", std::nullopt },
        { "a~b/c~", folder.getChildFile ("a~b").getChildFile ("c~") },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (JoinContainedPath (folder, std::filesystem::u8path (c.relative)), c.expected)
            << c.relative;

        // A plain name is one component with the same rule.
        const std::string relative = c.relative;
        // Only names without a separator, and other than empty or ".", are also tried as plain
        // names.
        if (relative.find ('/') == std::string::npos && relative != "" && relative != ".")
        {
            EXPECT_EQ (JoinPlainName (folder, relative), c.expected) << c.relative;
        }
    }

    // An empty folder refuses every join, while the root folder accepts a plain file name.
    EXPECT_EQ (JoinContainedPath (juce::File(), "ir.wav"), std::nullopt) << "no folder contains nothing";
    EXPECT_EQ (JoinContainedPath (juce::File ("/"), "ir.wav"), juce::File ("/ir.wav"));
}
