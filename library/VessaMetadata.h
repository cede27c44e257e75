#pragma once

#include "ir/IrFormats.h"
#include "ir/PositionMap.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/** The records that describe vessas and the user's choice of one IR, and their JSON forms.

    The same JSON is used in metadata files, the saved state and the page's payloads. Objects are
    written with sorted keys; absent optional fields write no key (never null). Reading ignores keys
    it does not know, so a richer object from the page loses its extra keys when it passes through.
    A present string, array or object key of the wrong JSON type (null included), and a missing
    required key, raise the JSON library's errors; enumerations never raise: any value that is not
    one of their names reads as their first value.

    Plain values: no thread restrictions. */

enum class VessaType : int
{
    user = 0,
    web = 1,
};

struct ImageMetadata
{
    std::string imageId;
    std::string imagePath;

    bool operator== (const ImageMetadata& other) const
    {
        return imageId == other.imageId && imagePath == other.imagePath;
    }
    bool operator!= (const ImageMetadata& other) const { return !(*this == other); }
};

/** One impulse response of a vessa. */
struct IrMetadata
{
    std::optional<std::string> irId;
    std::optional<ChannelFormat> channelFormat;
    std::optional<PositionMap> positionMap;
    std::optional<std::string> title;
    std::optional<std::string> description;
    /** The folder of the IR's files, relative to the vessa's folder. */
    std::filesystem::path relativePath;

    /** Whether the reader has a remix rule from this IR's files to `targetFormat`; false when the
        record lacks its channel format or position map. */
    bool CanRemixTo (TargetFormat targetFormat) const;

    bool operator== (const IrMetadata& other) const
    {
        return irId == other.irId && channelFormat == other.channelFormat && positionMap == other.positionMap
               && title == other.title && description == other.description
               && relativePath == other.relativePath;
    }
    bool operator!= (const IrMetadata& other) const { return !(*this == other); }
};

struct VessaMetadata
{
    VessaType vessaType = VessaType::user;
    std::string title;
    std::optional<std::string> vessaId;
    std::optional<std::string> description;
    std::optional<std::string> attribution;
    std::optional<std::string> license;
    std::vector<ImageMetadata> images;
    std::optional<std::string> coverImageId;
    std::vector<IrMetadata> irs;
    /** The folder holding the vessa's metadata file; known only for listed user vessas. */
    std::optional<std::filesystem::path> pathAttribute;
    /** The catalogue a web vessa came from, as an http(s) origin; absent for vessas saved or
        cached before catalogues were told apart ("origin unknown"), and for user vessas. */
    std::optional<std::string> origin;

    bool operator== (const VessaMetadata& other) const
    {
        return vessaType == other.vessaType && title == other.title && vessaId == other.vessaId
               && description == other.description && attribution == other.attribution
               && license == other.license && images == other.images && coverImageId == other.coverImageId
               && irs == other.irs && pathAttribute == other.pathAttribute && origin == other.origin;
    }
    bool operator!= (const VessaMetadata& other) const { return !(*this == other); }
};

/** The impulse response the user has chosen, and the layout to render it in. */
struct IrSelection
{
    VessaMetadata vessa;
    IrMetadata ir;
    TargetFormat targetFormat = TargetFormat::mono;

    bool operator== (const IrSelection& other) const
    {
        return vessa == other.vessa && ir == other.ir && targetFormat == other.targetFormat;
    }
    bool operator!= (const IrSelection& other) const { return !(*this == other); }
};

/** {"irSelection": ...}, or {} when nothing is selected. */
struct IrSelectionOptional
{
    std::optional<IrSelection> irSelection;
};

/** {"vessaMetadata": ...}, or {} when there is none. */
struct VessaMetadataOptional
{
    std::optional<VessaMetadata> vessaMetadata;
};

void to_json (nlohmann::json& json, VessaType value);
void from_json (const nlohmann::json& json, VessaType& value);
void to_json (nlohmann::json& json, ChannelFormat value);
void from_json (const nlohmann::json& json, ChannelFormat& value);
void to_json (nlohmann::json& json, TargetFormat value);
void from_json (const nlohmann::json& json, TargetFormat& value);

void to_json (nlohmann::json& json, const PositionMap& value);
void from_json (const nlohmann::json& json, PositionMap& value);
void to_json (nlohmann::json& json, const ImageMetadata& value);
void from_json (const nlohmann::json& json, ImageMetadata& value);
void to_json (nlohmann::json& json, const IrMetadata& value);
void from_json (const nlohmann::json& json, IrMetadata& value);
void to_json (nlohmann::json& json, const VessaMetadata& value);
void from_json (const nlohmann::json& json, VessaMetadata& value);
void to_json (nlohmann::json& json, const IrSelection& value);
void from_json (const nlohmann::json& json, IrSelection& value);
void to_json (nlohmann::json& json, const IrSelectionOptional& value);
void from_json (const nlohmann::json& json, IrSelectionOptional& value);
void to_json (nlohmann::json& json, const VessaMetadataOptional& value);
void from_json (const nlohmann::json& json, VessaMetadataOptional& value);

/** Parses a metadata file. Throws when the file cannot be read, is not JSON or is not a vessa. */
VessaMetadata ReadVessaMetadata (const juce::File& file);

/** Writes a metadata file with 4-space indentation and a final newline. The new text replaces the
    old one in a single step, so a failed write never leaves a half-written file behind; when the
    folder is missing or not writable nothing is written and the result says why. */
juce::Result WriteVessaMetadata (const juce::File& file, const VessaMetadata& metadata);
