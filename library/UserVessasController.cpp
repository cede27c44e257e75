/*
 * Lists and creates vessas in the folders the user registered in preferences. GetUserVessas walks
 * each registered absolute folder recursively, parses every .json file below it as vessa metadata
 * and stamps each record with the folder that holds it. ImportVessa checks the titles, the target
 * folder and every chosen audio file before writing anything. It then creates a fresh folder,
 * copies the files in, rewrites the position map to the copied names and writes the record last,
 * while a NewFolder guard deletes the folder on any early return. GetIrPath hands a picked file's
 * path to a callback through the injected chooser.
 */
#include "library/UserVessasController.h"

#include "foundation/ContainedPath.h"
#include "ir/IrReader.h"
#include "library/FileFromPath.h"

#include <algorithm>
#include <set>

namespace
{
/** The title as one legal file name, or empty when it could not name a folder of its own. A
    leading "~" would read as a home folder to a shell or a file API, so it becomes "_". */
juce::String LegalName (const std::string& title)
{
    // createLegalFileName removes characters a file name cannot hold; whatever IsPlainName then
    // rejects comes back empty, and callers treat empty as an unusable title.
    auto name = juce::File::createLegalFileName (juce::String::fromUTF8 (title.c_str()));

    if (name.startsWithChar ('~'))
        name = "_" + name.substring (1);

    return IsPlainName (name.toStdString()) ? name : juce::String();
}

/** `name`, or "name (2)", "name (3)", ... : the first that `isTaken` refuses. */
juce::String FreeName (const juce::String& name, const std::function<bool (const juce::String&)>& isTaken)
{
    // The bound keeps the search finite. When all 10000 candidates are taken the result is empty,
    // which both callers turn into a failure. Example: with "Hall" and "Hall (2)" taken, the loop
    // returns "Hall (3)"; suffix 1 is the bare name.
    constexpr int maximumSuffix = 10000;

    for (int suffix = 1; suffix <= maximumSuffix; ++suffix)
    {
        auto candidate = suffix == 1 ? name : name + " (" + juce::String (suffix) + ")";

        if (!isTaken (candidate))
            return candidate;
    }

    return {};
}

/** Whether the IR reader reads the file: only audio enters a vessa, whatever the page names. */
bool IsReadableIr (const juce::File& file)
{
    try
    {
        // The decoded result is discarded: only whether the reader throws matters.
        IrReader::ReadIrFile (file);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

/** Removes the new vessa's folder unless the import got to the end. */
struct NewFolder
{
    // Scope guard owning the deletion of a folder that the import itself created. It is built only
    // after createDirectory succeeded, so it never removes a folder that existed before.
    explicit NewFolder (juce::File folderToUse)
        : folder (std::move (folderToUse))
    {
    }

    ~NewFolder()
    {
        // kept becomes true only after the record is written, so every earlier return removes the
        // folder together with any files already copied into it.
        if (!kept)
            folder.deleteRecursively();
    }

    // Copying is deleted so that a single guard owns the folder and its deletion.
    NewFolder (const NewFolder&) = delete;
    NewFolder& operator= (const NewFolder&) = delete;

    const juce::File folder;
    bool kept = false;
};

/** From the last dot of the file name, dot included; nothing when the name has no dot. */
juce::String Extension (const juce::File& file)
{
    // Example: "room.take2.WAV" gives ".WAV", keeping case; ".wav" as a whole name gives ".wav";
    // "room" gives nothing.
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    return dot < 0 ? juce::String() : name.substring (dot);
}

/** T with its extension replaced by ".json", or ".json" appended when T has no dot. */
juce::String MetadataFileName (const juce::String& legalTitle)
{
    // Example: "Hall 2.0" becomes "Hall 2.json"; "Hall (2)" has no dot and becomes "Hall
    // (2).json".
    const auto dot = legalTitle.lastIndexOfChar ('.');
    return (dot < 0 ? legalTitle : legalTitle.substring (0, dot)) + ".json";
}
} // namespace

UserVessasController::UserVessasController (PreferencesController& preferencesToUse,
                                            std::unique_ptr<FileChooserLauncher> chooser)
    : preferences (preferencesToUse)
    , fileChooser (std::move (chooser))
{
}

std::vector<VessaMetadata> UserVessasController::GetUserVessas() const
{
    std::vector<VessaMetadata> vessas;

    for (const auto& userPath : preferences.GetPreferences().userPaths)
    {
        // A hand-edited file may hold a relative path, which names no folder of the user's.
        if (!userPath.is_absolute())
            continue;

        const auto folder = FileFromPath (userPath);

        if (!folder.isDirectory())
            continue;

        // Searches at any depth without following symlinks, so every .json below the folder is
        // tried as a vessa, including any inside IR folders.
        for (const auto& file :
             folder.findChildFiles (juce::File::findFiles, true, "*.json", juce::File::FollowSymlinks::no))
        {
            try
            {
                auto vessa = ReadVessaMetadata (file);
                const auto parent = file.getParentDirectory().getFullPathName();
                // The path always ends with a separator; for example, a parent of "/lib/Hall"
                // becomes "/lib/Hall/", while a root that already ends with one is kept as it is.
                vessa.pathAttribute =
                    std::filesystem::u8path ((parent.endsWithChar (juce::File::getSeparatorChar())
                                                  ? parent
                                                  : parent + juce::File::getSeparatorString())
                                                 .toStdString());
                vessas.push_back (std::move (vessa));
            }
            catch (const std::exception&)
            {
                // Unreadable, unparsable or incomplete: skipped, its neighbours are still listed.
            }
        }
    }

    return vessas;
}

ImportResult UserVessasController::ImportVessa (const std::filesystem::path& path, VessaMetadata metadata)
{
    // A failure carries the user-facing sentence and an empty vessaFolder, which makes the result
    // false.
    const auto failure = [] (std::string error)
    {
        return ImportResult { std::move (error), {} };
    };
    const auto vessaName = LegalName (metadata.title);
    const auto hasTitle = [] (const IrMetadata& ir)
    {
        return ir.title.has_value() && LegalName (*ir.title).isNotEmpty();
    };

    if (vessaName.isEmpty())
        return failure ("The vessa needs a title that can name a folder.");

    // With no IRs at all this check passes, so a vessa without IRs can be imported.
    if (!std::all_of (metadata.irs.begin(), metadata.irs.end(), hasTitle))
        return failure ("Every IR needs a title that can name a folder.");

    // Only one of the folders the user registered may receive a vessa.
    const auto userPath = FileFromPath (path);
    // The target must match a stored absolute path as a juce::File; a relative stored path never
    // matches, mirroring how listing skips it.
    const auto userPaths = preferences.GetPreferences().userPaths;

    if (path.empty() || !path.is_absolute()
        || std::none_of (userPaths.begin(), userPaths.end(),
                         [&userPath] (const auto& stored)
                         { return stored.is_absolute() && FileFromPath (stored) == userPath; }))
        return failure ("Choose one of your folders from the preferences.");

    // A candidate counts as taken when JoinPlainName yields nothing for it or the folder already
    // exists, so an existing folder is never reused.
    const auto folderName = FreeName (vessaName,
                                      [&userPath] (const juce::String& candidate)
                                      {
                                          const auto folder =
                                              JoinPlainName (userPath, candidate.toStdString());
                                          return !folder.has_value() || folder->exists();
                                      });
    const auto vessaFolder = JoinPlainName (userPath, folderName.toStdString());

    if (folderName.isEmpty() || !vessaFolder.has_value())
        return failure ("No free folder name is left for this vessa.");

    // Every chosen file is read before anything is written.
    for (const auto& ir : metadata.irs)
    {
        // This preflight uses the same skip rules as the copy loop below. Empty, relative or
        // missing paths are not checked here and are later dropped, while an existing file the IR
        // reader rejects fails the import before any folder exists.
        const auto map = ir.positionMap.value_or (PositionMap {});

        for (const auto* entry : { &map.centre, &map.left, &map.right })
        {
            if (!entry->has_value() || (*entry)->empty() || !std::filesystem::u8path (**entry).is_absolute())
                continue;

            const auto source = FileFromPath (std::filesystem::u8path (**entry));

            if (source.existsAsFile() && !IsReadableIr (source))
                return failure ("\"" + source.getFileName().toStdString()
                                + "\" is not an audio file that Vessas can read.");
        }
    }

    if (!vessaFolder->createDirectory())
        return failure ("The folder for this vessa could not be created.");

    // From here on, every failure return deletes the new folder.
    NewFolder created (*vessaFolder);
    std::set<juce::String> irNames;

    for (auto& ir : metadata.irs)
    {
        // IR names only need to be unique within this vessa, because the vessa folder is brand
        // new. Two IRs titled "Hall" become "Hall" and "Hall (2)".
        const auto irName = FreeName (LegalName (*ir.title), [&irNames] (const juce::String& candidate)
                                      { return irNames.count (candidate) > 0; });
        irNames.insert (irName);
        const auto relative =
            std::filesystem::path ("impulse_responses") / std::filesystem::u8path (irName.toStdString());
        const auto irFolder = JoinContainedPath (*vessaFolder, relative);

        if (irName.isEmpty() || !irFolder.has_value() || !irFolder->createDirectory())
            return failure ("A folder for an IR could not be created.");

        auto map = ir.positionMap.value_or (PositionMap {});
        // These pointers target the local copy of the map, so the edits below reach the record
        // only through the assignment after the loop.
        const std::pair<std::optional<std::string>*, const char*> positions[] = { { &map.centre, "centre" },
                                                                                  { &map.left, "left" },
                                                                                  { &map.right, "right" } };

        for (const auto& [entry, position] : positions)
        {
            if (!entry->has_value() || (*entry)->empty())
            {
                // Resetting drops the position from the record, so the record never names a file
                // that was not copied.
                entry->reset();
                continue;
            }

            const auto source = FileFromPath (std::filesystem::u8path (**entry));

            if (!std::filesystem::u8path (**entry).is_absolute() || !source.existsAsFile())
            {
                entry->reset();
                continue;
            }

            // The copy is named after its position plus the source's extension; for example,
            // "/x/room.aiff" in the left slot becomes "left.aiff", and a source without a dot
            // becomes plain "left".
            const auto name = position + Extension (source);
            const auto destination = JoinPlainName (*irFolder, name.toStdString());

            // A record naming a file that never arrived would be a vessa that cannot load.
            if (!destination.has_value() || !source.copyFileTo (*destination))
                return failure ("\"" + source.getFileName().toStdString()
                                + "\" could not be copied into the vessa.");

            *entry = name.toStdString();
        }

        // The map is written back only when the form had one, so an absent map stays absent
        // instead of becoming an empty object.
        if (ir.positionMap.has_value())
            ir.positionMap = map;

        // The form's relativePath is replaced by the folder the files were just copied into.
        ir.relativePath = relative;
    }

    const auto metadataFile = JoinPlainName (*vessaFolder, MetadataFileName (folderName).toStdString());

    if (!metadataFile.has_value())
        return failure ("The vessa's record could not be written.");

    // The record is written only after every copy succeeded, so a listed vessa never refers to
    // files that are missing.
    if (const auto written = WriteVessaMetadata (*metadataFile, metadata); written.failed())
        return failure ("The vessa's record could not be written: "
                        + written.getErrorMessage().toStdString());

    created.kept = true;
    return { {}, *vessaFolder };
}

void UserVessasController::GetIrPath (std::function<void (std::string)> done)
{
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    // The filter only narrows the dialog. The picked file is not read here; it is checked by the
    // IR reader when imported.
    fileChooser->Launch ("Pick Audio File", "*.wav,*.aiff,*.mp3", flags,
                         [done = std::move (done)] (const juce::File& chosen)
                         {
                             // A default juce::File means the dialog was cancelled, and in that
                             // case `done` is never called.
                             if (chosen != juce::File() && chosen.existsAsFile())
                                 done (chosen.getFullPathName().toStdString());
                         });
}
