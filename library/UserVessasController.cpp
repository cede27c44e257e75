#include "library/UserVessasController.h"

#include "foundation/ContainedPath.h"

#include <algorithm>

namespace
{
juce::File ToFile (const std::filesystem::path& path)
{
    return juce::File (juce::String::fromUTF8 (path.u8string().c_str()));
}

/** The title as one legal file name, or empty when it could not name a folder of its own. A
    leading "~" would read as a home folder to a shell or a file API, so it becomes "_". */
juce::String LegalName (const std::string& title)
{
    auto name = juce::File::createLegalFileName (juce::String::fromUTF8 (title.c_str()));

    if (name.startsWithChar ('~'))
        name = "_" + name.substring (1);

    return IsPlainName (name.toStdString()) ? name : juce::String();
}

/** From the last dot of the file name, dot included; nothing when the name has no dot. */
juce::String Extension (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    return dot < 0 ? juce::String() : name.substring (dot);
}

/** T with its extension replaced by ".json", or ".json" appended when T has no dot. */
juce::String MetadataFileName (const juce::String& legalTitle)
{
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

        const auto folder = ToFile (userPath);

        if (!folder.isDirectory())
            continue;

        for (const auto& file :
             folder.findChildFiles (juce::File::findFiles, true, "*.json", juce::File::FollowSymlinks::no))
        {
            try
            {
                auto vessa = ReadVessaMetadata (file);
                const auto parent = file.getParentDirectory().getFullPathName();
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

bool UserVessasController::ImportVessa (const std::filesystem::path& path, VessaMetadata metadata)
{
    const auto vessaName = LegalName (metadata.title);
    const auto hasTitle = [] (const IrMetadata& ir)
    {
        return ir.title.has_value() && LegalName (*ir.title).isNotEmpty();
    };

    if (path.empty() || vessaName.isEmpty()
        || !std::all_of (metadata.irs.begin(), metadata.irs.end(), hasTitle))
        return false;

    if (!path.is_absolute())
        return false;

    // Only one of the folders the user registered may receive a vessa.
    const auto userPath = ToFile (path);
    const auto userPaths = preferences.GetPreferences().userPaths;

    if (std::none_of (userPaths.begin(), userPaths.end(),
                      [&userPath] (const auto& stored)
                      { return stored.is_absolute() && ToFile (stored) == userPath; }))
        return false;

    const auto vessaFolder = JoinPlainName (userPath, vessaName.toStdString());

    if (!vessaFolder.has_value())
        return false;

    vessaFolder->createDirectory();

    for (auto& ir : metadata.irs)
    {
        const auto irName = LegalName (*ir.title);
        const auto relative =
            std::filesystem::path ("impulse_responses") / std::filesystem::u8path (irName.toStdString());
        const auto irFolder = JoinContainedPath (*vessaFolder, relative);

        if (!irFolder.has_value())
            return false;

        irFolder->createDirectory();

        auto map = ir.positionMap.value_or (PositionMap {});
        const std::pair<std::optional<std::string>*, const char*> positions[] = { { &map.centre, "centre" },
                                                                                  { &map.left, "left" },
                                                                                  { &map.right, "right" } };

        for (const auto& [entry, position] : positions)
        {
            if (!entry->has_value() || (*entry)->empty())
            {
                entry->reset();
                continue;
            }

            const auto source = ToFile (std::filesystem::u8path (**entry));

            if (!std::filesystem::u8path (**entry).is_absolute() || !source.existsAsFile())
            {
                entry->reset();
                continue;
            }

            const auto name = position + Extension (source);
            const auto destination = JoinPlainName (*irFolder, name.toStdString());

            // A record naming a file that never arrived would be a vessa that cannot load.
            if (!destination.has_value() || (source != *destination && !source.copyFileTo (*destination)))
                return false;

            *entry = name.toStdString();
        }

        if (ir.positionMap.has_value())
            ir.positionMap = map;

        ir.relativePath = relative;
    }

    const auto metadataFile = JoinPlainName (*vessaFolder, MetadataFileName (vessaName).toStdString());
    return metadataFile.has_value() && WriteVessaMetadata (*metadataFile, metadata).wasOk();
}

void UserVessasController::GetIrPath (std::function<void (std::string)> done)
{
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    fileChooser->Launch ("Pick Audio File", "*.wav,*.aiff,*.mp3", flags,
                         [done = std::move (done)] (const juce::File& chosen)
                         {
                             if (chosen != juce::File() && chosen.existsAsFile())
                                 done (chosen.getFullPathName().toStdString());
                         });
}
