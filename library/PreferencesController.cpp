#include "library/PreferencesController.h"

#include "foundation/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace
{
juce::File ToFile (const std::filesystem::path& path)
{
    return juce::File (juce::String::fromUTF8 (path.u8string().c_str()));
}
} // namespace

PreferencesController::PreferencesController (IrController& irControllerToUse, juce::File vessasFolderToUse,
                                              std::unique_ptr<FileChooserLauncher> chooser,
                                              FolderRevealer revealFolderToUse)
    : irController (irControllerToUse)
    , vessasFolder (std::move (vessasFolderToUse))
    , fileChooser (std::move (chooser))
    , revealFolder (std::move (revealFolderToUse))
{
}

juce::File PreferencesController::GetPreferencesFile() const
{
    return vessasFolder.getChildFile ("preferences.json");
}

juce::File PreferencesController::GetInternalVessasFolder() const
{
    return vessasFolder.getChildFile ("vessas");
}

Preferences PreferencesController::ReadFile()
{
    Preferences preferences;
    const auto file = GetPreferencesFile();

    try
    {
        if (!file.existsAsFile())
            throw std::runtime_error ("no preferences file");

        const auto text = file.loadFileAsString().toStdString();
        const auto json = ParseBoundedJson (text);
        const auto& paths = json.at ("userPaths");

        if (!paths.is_array())
            throw std::runtime_error ("userPaths is not an array");

        for (const auto& path : paths)
            preferences.userPaths.push_back (std::filesystem::u8path (path.get<std::string>()));

        return preferences;
    }
    catch (const std::exception&)
    {
        // A damaged file is replaced by what could be read from it, normally nothing.
        WriteFile (preferences);
        return preferences;
    }
}

void PreferencesController::WriteFile (const Preferences& preferences)
{
    auto paths = nlohmann::json::array();

    for (const auto& path : preferences.userPaths)
        paths.push_back (path.u8string());

    const auto text = nlohmann::json { { "userPaths", paths } }.dump (
                          4, ' ', false, nlohmann::json::error_handler_t::replace)
                      + "\n";
    const auto file = GetPreferencesFile();

    if (!file.getParentDirectory().createDirectory())
        return;

    // Written beside the file and moved over it, so a failed write never leaves half a file.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    if (temporary.getFile().replaceWithData (text.data(), text.size()))
        temporary.overwriteTargetFileWithTemporary();
}

Preferences PreferencesController::GetPreferences()
{
    return ReadFile();
}

void PreferencesController::AddUserPath (std::function<void (Preferences)> done)
{
    const auto flags =
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    fileChooser->Launch ("Pick Project Directory", {}, flags,
                         [this, done = std::move (done)] (const juce::File& chosen)
                         {
                             auto preferences = ReadFile();

                             if (chosen != juce::File() && chosen.exists())
                             {
                                 auto& paths = preferences.userPaths;
                                 paths.push_back (
                                     std::filesystem::u8path (chosen.getFullPathName().toStdString()));
                                 std::sort (paths.begin(), paths.end());
                                 paths.erase (std::unique (paths.begin(), paths.end()), paths.end());
                                 WriteFile (preferences);
                             }

                             done (preferences);
                         });
}

Preferences PreferencesController::RemoveUserPath (const std::filesystem::path& path)
{
    auto preferences = ReadFile();
    auto& paths = preferences.userPaths;
    paths.erase (std::remove (paths.begin(), paths.end(), path), paths.end());
    WriteFile (preferences);
    return preferences;
}

void PreferencesController::RevealUserPath (const std::filesystem::path& path)
{
    const auto paths = ReadFile().userPaths;

    if (revealFolder && path.is_absolute() && std::find (paths.begin(), paths.end(), path) != paths.end())
        revealFolder (ToFile (path));
}

void PreferencesController::RevealInternalVessasPath()
{
    if (revealFolder)
        revealFolder (GetInternalVessasFolder());
}

BlockSizes PreferencesController::GetBlockSizes() const
{
    return { maximumBlockSize.load(), irController.GetState().internalBlockSize };
}

void PreferencesController::SetInternalBlockSize (int blockSize)
{
    if (maximumBlockSize.load() >= blockSize)
        irController.SetInternalBlockSize (blockSize);

    blockSizesChanged();
}

void PreferencesController::SetMaximumBlockSize (int blockSize)
{
    maximumBlockSize.store (blockSize);
    const auto current = irController.GetState().internalBlockSize;

    if (current <= 0 || current > blockSize)
        irController.SetInternalBlockSize (blockSize);

    poster.RunOrPost ([this] { blockSizesChanged(); });
}

void PreferencesController::SetVersionData (VersionData data)
{
    versionData = std::move (data);
}

VersionData PreferencesController::GetVersionData() const
{
    return versionData;
}
