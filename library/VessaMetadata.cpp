/*
 * Converts the vessa records to and from nlohmann JSON through overloads found by
 * argument-dependent lookup, and reads and writes metadata files. Enumerations map to fixed string
 * tables by their underlying value. Optional fields write no key when absent, and reading resets
 * them first, so a reused object keeps nothing stale. ReadVessaMetadata parses a file through
 * ParseBoundedJson and converts the result. WriteVessaMetadata serializes first and then moves a
 * temporary file over the target.
 */
#include "library/VessaMetadata.h"

#include "foundation/BoundedJson.h"
#include "ir/IrReader.h"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

namespace
{
using json = nlohmann::json;

template <typename Enum, size_t N>
void WriteEnum (json& out, Enum value, const std::array<const char*, N>& names)
{
    const auto index = static_cast<size_t> (value);
    // Entry i of a table names enumerator value i, so reordering a table changes the meaning of
    // stored files. An out-of-range value writes the first name; for example, a VessaType of 7
    // writes "user".
    out = index < N ? names[index] : names[0];
}

/** Anything that is not one of the names (another string, a number, null) reads as the first. */
template <typename Enum, size_t N>
void ReadEnum (const json& in, Enum& value, const std::array<const char*, N>& names)
{
    // The value is set to the first enumerator up front, so a non-string or an unknown name leaves
    // it there.
    value = static_cast<Enum> (0);

    if (!in.is_string())
        return;

    const auto& text = in.get_ref<const std::string&>();

    // Matching is exact and case-sensitive: "Stereo" does not match "stereo" and reads as mono.
    for (size_t index = 0; index < N; ++index)
        if (text == names[index])
            value = static_cast<Enum> (index);
}

constexpr std::array<const char*, 2> vessaTypeNames { "user", "web" };
constexpr std::array<const char*, 4> channelFormatNames { "mono", "stereo", "foa", "quadraphonic" };
constexpr std::array<const char*, 5> targetFormatNames { "mono", "stereo", "trueStereo", "foa",
                                                         "quadraphonic" };

void RequireObject (const json& in)
{
    // Raises the same type_error 302 that the library uses for wrong types, so callers handle a
    // non-object like any other type mismatch.
    if (!in.is_object())
        throw json::type_error::create (302, std::string ("type must be object, but is ") + in.type_name(),
                                        &in);
}

template <typename T>
void ReadOptional (const json& in, const char* key, std::optional<T>& field)
{
    // A key missing from this input leaves the field empty even when the object held a value
    // before.
    field.reset();

    if (const auto found = in.find (key); found != in.end())
        field = found->template get<T>();
}

void ReadOptionalPath (const json& in, const char* key, std::optional<std::filesystem::path>& field)
{
    std::optional<std::string> text;
    // The text is read as UTF-8 and converted with u8path, so non-ASCII folder names keep their
    // characters on every platform.
    ReadOptional (in, key, text);
    field.reset();

    if (text.has_value())
        field = std::filesystem::u8path (*text);
}

template <typename T>
void WriteOptional (json& out, const char* key, const std::optional<T>& field)
{
    // An absent value writes no key at all, never null.
    if (field.has_value())
        out[key] = *field;
}
} // namespace

void to_json (json& out, VessaType value)
{
    WriteEnum (out, value, vessaTypeNames);
}

void from_json (const json& in, VessaType& value)
{
    ReadEnum (in, value, vessaTypeNames);
}

void to_json (json& out, ChannelFormat value)
{
    WriteEnum (out, value, channelFormatNames);
}

void from_json (const json& in, ChannelFormat& value)
{
    ReadEnum (in, value, channelFormatNames);
}

void to_json (json& out, TargetFormat value)
{
    WriteEnum (out, value, targetFormatNames);
}

void from_json (const json& in, TargetFormat& value)
{
    ReadEnum (in, value, targetFormatNames);
}

void to_json (json& out, const PositionMap& value)
{
    out = json::object();
    WriteOptional (out, "centre", value.centre);
    WriteOptional (out, "left", value.left);
    WriteOptional (out, "right", value.right);
}

void from_json (const json& in, PositionMap& value)
{
    RequireObject (in);
    ReadOptional (in, "centre", value.centre);
    ReadOptional (in, "left", value.left);
    ReadOptional (in, "right", value.right);
}

void to_json (json& out, const ImageMetadata& value)
{
    out = json { { "imageId", value.imageId }, { "imagePath", value.imagePath } };
}

void from_json (const json& in, ImageMetadata& value)
{
    RequireObject (in);
    in.at ("imageId").get_to (value.imageId);
    in.at ("imagePath").get_to (value.imagePath);
}

void to_json (json& out, const IrMetadata& value)
{
    out = json::object();
    // relativePath is required and is always written, even when empty.
    out["relativePath"] = value.relativePath.u8string();
    WriteOptional (out, "irId", value.irId);
    WriteOptional (out, "channelFormat", value.channelFormat);
    WriteOptional (out, "positionMap", value.positionMap);
    WriteOptional (out, "title", value.title);
    WriteOptional (out, "description", value.description);
}

void from_json (const json& in, IrMetadata& value)
{
    RequireObject (in);
    // A missing relativePath throws out_of_range from at(); a non-string value throws type_error.
    value.relativePath = std::filesystem::u8path (in.at ("relativePath").get<std::string>());
    ReadOptional (in, "irId", value.irId);
    ReadOptional (in, "positionMap", value.positionMap);
    ReadOptional (in, "title", value.title);
    ReadOptional (in, "description", value.description);

    // An enumeration never raises, not even for null: a present key always gives a format.
    value.channelFormat.reset();
    if (const auto found = in.find ("channelFormat"); found != in.end())
        value.channelFormat = found->get<ChannelFormat>();
}

void to_json (json& out, const VessaMetadata& value)
{
    out = json::object();
    // The required keys are always written, so the object this produces reads back without
    // missing-key errors.
    out["vessaType"] = value.vessaType;
    out["title"] = value.title;
    out["images"] = value.images;
    out["irs"] = value.irs;
    WriteOptional (out, "vessaId", value.vessaId);
    WriteOptional (out, "description", value.description);
    WriteOptional (out, "attribution", value.attribution);
    WriteOptional (out, "license", value.license);
    WriteOptional (out, "coverImageId", value.coverImageId);
    WriteOptional (out, "origin", value.origin);

    // Written only when set; listing sets it on each user vessa it returns.
    if (value.pathAttribute.has_value())
        out["pathAttribute"] = value.pathAttribute->u8string();
}

void from_json (const json& in, VessaMetadata& value)
{
    RequireObject (in);
    value.vessaType = in.at ("vessaType").get<VessaType>();
    in.at ("title").get_to (value.title);
    in.at ("images").get_to (value.images);
    in.at ("irs").get_to (value.irs);
    ReadOptional (in, "vessaId", value.vessaId);
    ReadOptional (in, "description", value.description);
    ReadOptional (in, "attribution", value.attribution);
    ReadOptional (in, "license", value.license);
    ReadOptional (in, "coverImageId", value.coverImageId);
    ReadOptional (in, "origin", value.origin);
    ReadOptionalPath (in, "pathAttribute", value.pathAttribute);
}

void to_json (json& out, const IrSelection& value)
{
    out = json { { "vessa", value.vessa }, { "ir", value.ir }, { "targetFormat", value.targetFormat } };
}

void from_json (const json& in, IrSelection& value)
{
    RequireObject (in);
    in.at ("vessa").get_to (value.vessa);
    in.at ("ir").get_to (value.ir);
    value.targetFormat = in.at ("targetFormat").get<TargetFormat>();
}

void to_json (json& out, const IrSelectionOptional& value)
{
    out = json::object();
    WriteOptional (out, "irSelection", value.irSelection);
}

void from_json (const json& in, IrSelectionOptional& value)
{
    RequireObject (in);
    ReadOptional (in, "irSelection", value.irSelection);
}

void to_json (json& out, const VessaMetadataOptional& value)
{
    out = json::object();
    WriteOptional (out, "vessaMetadata", value.vessaMetadata);
}

void from_json (const json& in, VessaMetadataOptional& value)
{
    RequireObject (in);
    ReadOptional (in, "vessaMetadata", value.vessaMetadata);
}

VessaMetadata ReadVessaMetadata (const juce::File& file)
{
    // Binary mode reads the bytes without any newline translation.
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);

    // The existsAsFile check also rejects a path that opened but is not a regular file.
    if (!stream.is_open() || !file.existsAsFile())
        throw std::runtime_error ("cannot open vessa metadata " + file.getFullPathName().toStdString());

    // Both the parse and the conversion throw on bad input; GetUserVessas catches std::exception
    // to skip such files.
    return ParseBoundedJson (stream).get<VessaMetadata>();
}

juce::Result WriteVessaMetadata (const juce::File& file, const VessaMetadata& metadata)
{
    // Non-ASCII text is written as raw UTF-8 rather than escaped, and invalid UTF-8 is replaced
    // instead of throwing, so serializing cannot fail on odd strings.
    const auto text = json (metadata).dump (4, ' ', false, json::error_handler_t::replace) + "\n";

    if (!file.getParentDirectory().isDirectory())
        return juce::Result::fail ("no folder for " + file.getFullPathName());

    // Written beside the target and moved over it, so the old file survives any failed write.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        // The inner scope closes the stream before the temporary replaces the target.
        juce::FileOutputStream stream (temporary.getFile());

        if (!stream.openedOk() || !stream.write (text.data(), text.size()))
            return juce::Result::fail ("cannot write " + temporary.getFile().getFullPathName());

        // Flushing before checking the status surfaces write errors that were still buffered.
        stream.flush();

        if (stream.getStatus().failed())
            return stream.getStatus();
    }

    // On failure the TemporaryFile destructor removes the temporary, and the target is left
    // untouched.
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());

    return juce::Result::ok();
}

bool IrMetadata::CanRemixTo (TargetFormat targetFormat) const
{
    // Both fields are checked first, so CanRemix is only reached with a complete record.
    return channelFormat.has_value() && positionMap.has_value()
           && IrReader::CanRemix (*channelFormat, *positionMap, targetFormat);
}
