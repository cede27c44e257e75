/*
 * Builds an in-memory index of the vessas under a folder, once, at construction, and answers
 * searches and file lookups from it. The constructor canonicalises the root and collects the
 * regular, non-link .json files it can reach, in sorted path order. ReadVessa turns each file into
 * a Vessa: a JSON record for the web, lowercase search text, and maps from image and IR ids to
 * files. Later lookups re-resolve a stored path through Contained, so a file that has since become
 * a link leading outside the root is refused. Search filters and pages the records; the Get
 * methods return only paths.
 */
#include "Catalogue.h"

#include "foundation/BoundedJson.h"
#include "foundation/ContainedPath.h"
#include "library/VessaMetadata.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace
{
/** A metadata file is a few kilobytes; a larger one is not a vessa of ours. */
constexpr std::uintmax_t maximumMetadataBytes = 4 * 1024 * 1024;

/** Keys of a catalogue record that the library's records do not keep, published as the file has
    them when they have a sensible type. */
const std::vector<std::string> stringExtras { "captureDate", "spaceCategory", "generationType" };

// Lowercases UTF-8 text; extensions, sort keys and searches all pass through it, so those
// comparisons ignore case.
std::string Lower (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str()).toLowerCase().toStdString();
}

// Case-insensitive, so 'hall.WAV' matches ".wav".
bool HasExtension (const fs::path& file, std::initializer_list<const char*> extensions)
{
    const auto extension = Lower (file.extension().u8string());
    return std::any_of (extensions.begin(), extensions.end(),
                        [&extension] (const char* candidate) { return extension == candidate; });
}

// Maps the library's channel format to the web name; any value outside the four cases falls back
// to MONO.
std::string WebChannelFormat (ChannelFormat format)
{
    switch (format)
    {
        case ChannelFormat::mono:
            return "MONO";
        case ChannelFormat::stereo:
            return "STEREO";
        case ChannelFormat::foa:
            return "FOA";
        case ChannelFormat::quadraphonic:
            return "QUADRAPHONIC";
    }

    return "MONO";
}

/** The positions a web record can name; any other set of sources has no name there. */
std::optional<std::string> SpeakerPositions (const PositionMap& positions)
{
    // Only three combinations have a name: C, LR and CLR. For example, left alone, or centre with
    // left only, yields nothing, and that IR is then left out of the catalogue.
    const bool centre = positions.centre.has_value();
    const bool left = positions.left.has_value();
    const bool right = positions.right.has_value();

    if (centre && !left && !right)
        return "C";
    if (!centre && left && right)
        return "LR";
    if (centre && left && right)
        return "CLR";

    return std::nullopt;
}

// The size is checked before reading, so a file that cannot be sized or exceeds 4 MiB throws just
// as bad JSON does, and ReadVessa skips it.
json ReadJson (const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size (file, error);

    if (error || size > maximumMetadataBytes)
        throw std::runtime_error ("not a metadata file");

    std::ifstream stream (file, std::ios::binary);

    if (!stream)
        throw std::runtime_error ("cannot open");

    return ParseBoundedJson (stream);
}

// Copies optional keys only when their type is accepted, and drops a key of the wrong type instead
// of converting it. Tags that are not strings are removed from the array. user is kept only with a
// string name and a string id that passes IsPlainName, and only those two fields are copied.
void CopyExtras (const json& file, json& record)
{
    for (const auto& key : stringExtras)
        if (const auto found = file.find (key); found != file.end() && found->is_string())
            record[key] = *found;

    if (const auto found = file.find ("versionNumber");
        found != file.end() && (found->is_number() || found->is_string()))
        record["versionNumber"] = *found;

    if (const auto found = file.find ("coordinate");
        found != file.end() && (found->is_string() || found->is_object() || found->is_array()))
        record["coordinate"] = *found;

    if (const auto found = file.find ("tags"); found != file.end() && found->is_array())
    {
        auto tags = json::array();

        for (const auto& tag : *found)
            if (tag.is_string())
                tags.push_back (tag);

        record["tags"] = std::move (tags);
    }

    if (const auto found = file.find ("user"); found != file.end() && found->is_object())
    {
        const auto name = found->find ("name");
        const auto id = found->find ("id");

        if (name != found->end() && name->is_string() && id != found->end() && id->is_string()
            && IsPlainName (id->get<std::string>()))
            record["user"] = { { "id", *id }, { "name", *name } };
    }
}

// Prefix test by path component, not by characters: /a/b contains /a/b/c and /a/b itself, but not
// /a/bc. Callers pass canonical paths, so '..' never appears.
bool Inside (const fs::path& folder, const fs::path& path)
{
    const auto mismatch = std::mismatch (folder.begin(), folder.end(), path.begin(), path.end());
    return mismatch.first == folder.end();
}
} // namespace

Catalogue::Catalogue (const fs::path& folder)
{
    std::error_code error;
    // The root is made canonical because Inside compares resolved paths against it.
    root = fs::canonical (folder, error);

    if (error || !fs::is_directory (root, error))
        throw std::runtime_error ("not a readable folder: " + folder.u8string());

    std::vector<fs::path> metadataFiles;
    // Folders the process may not enter are skipped instead of failing the walk.
    fs::recursive_directory_iterator walk (root, fs::directory_options::skip_permission_denied, error);

    if (error)
        throw std::runtime_error ("cannot read " + folder.u8string() + ": " + error.message());

    // An error while advancing ends the walk, and the files found so far are kept.
    for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment (error))
    {
        if (error)
            break;

        // Links to .json files are not followed, and the extension test is case-sensitive, so
        // .JSON is ignored.
        if (walk->is_regular_file (error) && !walk->is_symlink (error) && walk->path().extension() == ".json")
            metadataFiles.push_back (walk->path());
    }

    // Directory order is the file system's: sorting makes "the first found" the same everywhere.
    std::sort (metadataFiles.begin(), metadataFiles.end());

    // The sorted order matters because ReadVessa keeps only the first metadata file read for each
    // folder name.
    for (const auto& file : metadataFiles)
        ReadVessa (file);

    // Ties on the lowercase title fall back to the id, so the listing order does not depend on the
    // order of reading.
    std::stable_sort (vessas.begin(), vessas.end(),
                      [] (const Vessa& a, const Vessa& b)
                      { return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.id < b.id; });
}

// Resolves links and '..' on every call, so the answer reflects the file as it is now; only a
// regular file inside the root passes.
std::optional<fs::path> Catalogue::Contained (const fs::path& file) const
{
    std::error_code error;
    auto resolved = fs::canonical (file, error);

    if (error || !Inside (root, resolved) || !fs::is_regular_file (resolved, error))
        return std::nullopt;

    return resolved;
}

void Catalogue::ReadVessa (const fs::path& metadataFile)
{
    // The vessa's id is its folder's name, so a .json directly in the root, or in a folder whose
    // name fails IsPlainName, is ignored.
    const auto folder = metadataFile.parent_path();
    const auto id = folder.filename().u8string();

    if (folder == root || !IsPlainName (id))
        return;

    // Only the first metadata file read for an id counts: a second .json in the same folder, or a
    // folder of the same name elsewhere, is skipped.
    if (std::any_of (vessas.begin(), vessas.end(), [&id] (const Vessa& v) { return v.id == id; }))
        return;

    json raw;
    VessaMetadata metadata;

    try
    {
        raw = ReadJson (metadataFile);
        // Any failure to size, read, parse or convert the file leaves the vessa out without a
        // message.
        metadata = raw.get<VessaMetadata>();
    }
    catch (const std::exception&)
    {
        return; // not a vessa: skipped, as the library's own listing does
    }

    Vessa vessa;
    vessa.id = id;
    const juce::File vessaFolder (juce::String::fromUTF8 (folder.u8string().c_str()));

    auto images = json::array();

    for (const auto& image : metadata.images)
    {
        // Images with an unusable or repeated id are skipped, so the first image with each id
        // wins.
        if (!IsPlainName (image.imageId) || vessa.images.count (image.imageId) != 0)
            continue;

        std::optional<juce::File> file;

        // An empty path means images/<id>.jpeg in the vessa folder, an absolute path is taken as
        // given, and a relative one goes through JoinContainedPath. Whichever applies, Contained
        // below must still place the result inside the root.
        if (image.imagePath.empty())
            file = JoinPlainName (vessaFolder.getChildFile ("images"), image.imageId + ".jpeg");
        else if (fs::path (image.imagePath).is_absolute())
            file = juce::File (juce::String::fromUTF8 (image.imagePath.c_str()));
        else
            file = JoinContainedPath (vessaFolder, fs::u8path (image.imagePath));

        if (!file)
            continue;

        const auto path = fs::u8path (file->getFullPathName().toStdString());

        // Only JPEG files that resolve to a regular file inside the root are kept; the path stored
        // is the unresolved one, checked again on each GetImage.
        if (!HasExtension (path, { ".jpeg", ".jpg" }) || !Contained (path))
            continue;

        vessa.images[image.imageId] = path;
        images.push_back ({ { "imageId", image.imageId } });
    }

    auto irs = json::array();

    for (const auto& ir : metadata.irs)
    {
        // The IR id is the last component of its relative path, e.g. irs/hall gives hall.
        const auto irFolder = JoinContainedPath (vessaFolder, ir.relativePath);
        const auto irId = ir.relativePath.filename().u8string();

        // An IR needs a folder, a channel format, a position map and a plain id that no earlier IR
        // of this vessa used.
        if (!irFolder || !ir.channelFormat || !ir.positionMap || !IsPlainName (irId)
            || vessa.irFiles.count (irId) != 0)
            continue;

        const auto positions = SpeakerPositions (*ir.positionMap);

        if (!positions)
            continue;

        std::map<std::string, fs::path> files;
        bool allServed = true;

        // Each position the map names must resolve to a .wav file inside the root. One failure
        // drops the whole IR, so a listed IR serves every position it names.
        for (const auto& [position, entry] :
             { std::pair { "centre", ir.positionMap->centre }, std::pair { "left", ir.positionMap->left },
               std::pair { "right", ir.positionMap->right } })
        {
            if (!entry)
                continue;

            const auto file = JoinPlainName (*irFolder, *entry);
            const auto path =
                file ? std::optional (fs::u8path (file->getFullPathName().toStdString())) : std::nullopt;

            if (!path || !HasExtension (*path, { ".wav" }) || !Contained (*path))
            {
                allServed = false;
                break;
            }

            files[position] = *path;
        }

        if (!allServed)
            continue;

        vessa.irFiles[irId] = std::move (files);
        json record { { "irId", irId },
                      { "channelFormat", WebChannelFormat (*ir.channelFormat) },
                      { "speakerPositions", *positions } };

        if (ir.title)
            record["title"] = *ir.title;
        if (ir.description)
            record["description"] = *ir.description;

        irs.push_back (std::move (record));
    }

    // The web record carries image ids and IR descriptions only; file paths stay in the Vessa's
    // maps and never enter the record.
    json record { { "vessaId", id }, { "title", metadata.title }, { "images", images }, { "irs", irs } };
    CopyExtras (raw, record);

    if (metadata.description)
        record["description"] = *metadata.description;
    if (metadata.attribution)
        record["attribution"] = *metadata.attribution;
    if (metadata.license)
        record["license"] = *metadata.license;
    // The cover is listed only when it names an image that passed the checks above.
    if (metadata.coverImageId && vessa.images.count (*metadata.coverImageId) != 0)
        record["coverImageId"] = *metadata.coverImageId;

    vessa.sortKey = Lower (metadata.title);
    // Searches match the title or the description; the newline stops a match from running across
    // the end of the title into the description.
    vessa.searchText = vessa.sortKey + "\n" + Lower (metadata.description.value_or (""));
    vessa.record = std::move (record);
    vessas.push_back (std::move (vessa));
}

json Catalogue::Search (const std::string& text, int page, int pageSize) const
{
    // Case-insensitive substring match; empty text matches every vessa.
    const auto wanted = Lower (text);
    // Pages count from 1: a page of 0 or less acts as page 1, and a negative size as zero. For
    // example, page 3 with size 20 keeps matches 40 to 59.
    const auto first =
        static_cast<std::size_t> (std::max (page - 1, 0)) * static_cast<std::size_t> (std::max (pageSize, 0));
    const auto last = first + static_cast<std::size_t> (std::max (pageSize, 0));
    auto data = json::array();
    std::size_t count = 0;

    // count totals every match, not only those on the returned page.
    for (const auto& vessa : vessas)
    {
        if (!wanted.empty() && vessa.searchText.find (wanted) == std::string::npos)
            continue;

        if (count >= first && count < last)
            data.push_back (vessa.record);

        ++count;
    }

    return { { "data", std::move (data) }, { "count", count } };
}

// An unknown vessa or image yields nothing, and so does a stored file that no longer resolves
// inside the root.
std::optional<fs::path> Catalogue::GetImage (const std::string& vessaId, const std::string& imageId) const
{
    for (const auto& vessa : vessas)
        if (vessa.id == vessaId)
            if (const auto found = vessa.images.find (imageId); found != vessa.images.end())
                return Contained (found->second);

    return std::nullopt;
}

// A profile needs no record: it is profiles/<id>.jpeg under the root, and the id must first pass
// IsPlainName.
std::optional<fs::path> Catalogue::GetProfile (const std::string& userId) const
{
    if (!IsPlainName (userId))
        return std::nullopt;

    return Contained (root / "profiles" / fs::u8path (userId + ".jpeg"));
}

// position is one of the keys ReadVessa stores (centre, left or right); an unknown IR or position
// yields nothing.
std::optional<fs::path> Catalogue::GetIrFile (const std::string& vessaId, const std::string& irId,
                                              const std::string& position) const
{
    for (const auto& vessa : vessas)
    {
        if (vessa.id != vessaId)
            continue;

        const auto ir = vessa.irFiles.find (irId);

        if (ir == vessa.irFiles.end())
            return std::nullopt;

        const auto file = ir->second.find (position);

        if (file == ir->second.end())
            return std::nullopt;

        return Contained (file->second);
    }

    return std::nullopt;
}
