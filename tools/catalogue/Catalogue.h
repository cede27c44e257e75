#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

/** The vessas of one folder, read once, as a content server publishes them.

    The folder holds vessas in the layout of the user's own library (a metadata file per vessa, its
    IRs in sub-folders); every metadata file found below it, symbolic links not followed, is one
    vessa whose id is the name of the folder holding it (the first found wins a repeated name).
    Profile pictures, which no vessa holds, sit in the folder's "profiles" sub-folder as
    userId.jpeg.

    Each vessa is published as a web record: its metadata with the extra keys a catalogue carries
    (capture date, tags, uploader, ...) taken over from the file when present, its images that
    exist as JPEG files, and its IRs whose files are all WAV and whose positions a web record can
    name (C, LR or CLR); an IR's id is the name of its folder.

    No file outside the folder is ever named: every path is resolved, symbolic links included, and
    must still lie inside it, when the folder is read and again when a file is asked for.

    Read-only after construction: any thread. */
class Catalogue
{
public:
    /** Reads the folder; throws std::runtime_error when it is not a readable folder. */
    explicit Catalogue (const std::filesystem::path& folder);

    static constexpr int maximumPageSize = 100;

    /** {"data": [records of page `page` (from 1)], "count": every hit}. A hit's title or
        description contains `text`, ignoring case; hits are ordered by title. */
    nlohmann::json Search (const std::string& text, int page, int pageSize) const;

    /** Files to serve, or nothing when the names do not name one inside the folder. */
    std::optional<std::filesystem::path> GetImage (const std::string& vessaId,
                                                   const std::string& imageId) const;
    std::optional<std::filesystem::path> GetProfile (const std::string& userId) const;
    /** `position` is "centre", "left" or "right". */
    std::optional<std::filesystem::path> GetIrFile (const std::string& vessaId, const std::string& irId,
                                                    const std::string& position) const;

    std::size_t GetSize() const noexcept { return vessas.size(); }
    const std::filesystem::path& GetFolder() const noexcept { return root; }

private:
    struct Vessa
    {
        std::string id;
        nlohmann::json record;
        std::string sortKey;
        std::string searchText;
        std::map<std::string, std::filesystem::path> images;
        std::map<std::string, std::map<std::string, std::filesystem::path>> irFiles;
    };

    void ReadVessa (const std::filesystem::path& metadataFile);
    /** `file` with every link resolved, when it exists and lies inside the folder. */
    std::optional<std::filesystem::path> Contained (const std::filesystem::path& file) const;

    std::filesystem::path root;
    std::vector<Vessa> vessas;
};
