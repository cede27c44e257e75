/*
 * Keeps the user folders and the chosen catalogue in one JSON file inside the vessas folder, read
 * again on every call and written whole through a temporary file beside it. ReadDocument parses
 * the file and repairs what it can, SetAside moves a damaged file out of the way, and ReadFile
 * rewrites a missing or moved file at once. WriteDocument keeps every key it is handed and swaps
 * in the userPaths list. Catalogue changes go out through a signal shared by the whole process.
 * Block sizes pass straight through to the IrController's state.
 */
#include "library/PreferencesController.h"

#include "foundation/BoundedJson.h"
#include "library/FileFromPath.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{
constexpr auto catalogueKey = "catalogueAddress";

/** One per process: a host that runs several instances in one process lets them all follow. */
boost::signals2::signal<void()>& CatalogueChangedInProcess()
{
    // A function-local static is built on first use and shared by every controller in the process,
    // so SetCatalogue in one instance reaches all of them.
    static boost::signals2::signal<void()> signal;
    return signal;
}
} // namespace

PreferencesController::PreferencesController (IrController& irControllerToUse, juce::File vessasFolderToUse,
                                              std::unique_ptr<FileChooserLauncher> chooser,
                                              FolderRevealer revealFolderToUse,
                                              ContentServers defaultServersToUse)
    : irController (irControllerToUse)
    , vessasFolder (std::move (vessasFolderToUse))
    , fileChooser (std::move (chooser))
    , revealFolder (std::move (revealFolderToUse))
    , defaultServers (std::move (defaultServersToUse))
{
    // The scoped_connection member disconnects when the controller is destroyed, so the static
    // signal never calls a controller that is gone.
    processWideCatalogueConnection = CatalogueChangedInProcess().connect ([this] { catalogueChanged(); });
}

juce::File PreferencesController::GetPreferencesFile() const
{
    return vessasFolder.getChildFile ("preferences.json");
}

juce::File PreferencesController::GetInternalVessasFolder() const
{
    return vessasFolder.getChildFile ("vessas");
}

// A missing file gives an empty object and nothing is moved. Non-string entries are dropped: ["a",
// 3, "b"] becomes ["a", "b"]. The original file is then moved away, and ReadFile writes the
// repaired document because the file no longer exists.
nlohmann::json PreferencesController::ReadDocument()
{
    const auto file = GetPreferencesFile();

    if (!file.existsAsFile())
        return nlohmann::json::object();

    try
    {
        // Parse errors and the runtime_errors thrown below all reach the catch, which sets the
        // whole file aside.
        auto document = ParseBoundedJson (file.loadFileAsString().toStdString());

        if (!document.is_object())
            throw std::runtime_error ("not an object");

        if (const auto paths = document.find ("userPaths"); paths != document.end())
        {
            if (!paths->is_array())
                throw std::runtime_error ("userPaths is not a list");

            if (std::any_of (paths->begin(), paths->end(),
                             [] (const auto& path) { return !path.is_string(); }))
            {
                // What can be read is kept in the new file; the whole old one is kept beside it.
                auto readable = nlohmann::json::array();
                std::copy_if (paths->begin(), paths->end(), std::back_inserter (readable),
                              [] (const auto& path) { return path.is_string(); });
                document["userPaths"] = std::move (readable);
                SetAside (file);
            }
        }

        return document;
    }
    catch (const std::exception&)
    {
        // The returned object has no userPaths, so PathsOf yields an empty list and any other keys
        // of the old file live only in the set-aside copy.
        SetAside (file);
        return nlohmann::json::object();
    }
}

void PreferencesController::SetAside (const juce::File& damaged)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto kept = damaged.getSiblingFile ("preferences.damaged-" + stamp + ".json");

    // A second file set aside within the same second becomes "-2", then "-3", so an earlier copy
    // is never overwritten.
    for (int suffix = 2; kept.exists(); ++suffix)
        kept =
            damaged.getSiblingFile ("preferences.damaged-" + stamp + "-" + juce::String (suffix) + ".json");

    // Left in place when it cannot be moved: losing the user's folders is worse than reading it again.
    if (!damaged.moveFileTo (kept))
        return;

    // The notice waits for TakeDamagedNotice, and the signal is also emitted now, on the calling
    // thread.
    damagedNotice = kept;
    preferencesDamaged (kept);
}

std::optional<juce::File> PreferencesController::TakeDamagedNotice()
{
    // Returns the stored file and leaves nothing behind, so a second call gives nullopt until
    // another file is set aside.
    return std::exchange (damagedNotice, std::nullopt);
}

Preferences PreferencesController::PathsOf (const nlohmann::json& document)
{
    Preferences preferences;

    // Expects a document from ReadDocument, whose userPaths is a list of strings; get<std::string>
    // throws on anything else.
    if (const auto paths = document.find ("userPaths"); paths != document.end())
        for (const auto& path : *paths)
            preferences.userPaths.push_back (std::filesystem::u8path (path.get<std::string>()));

    return preferences;
}

Preferences PreferencesController::ReadFile()
{
    // Checked before ReadDocument, which may move the file away; a second check after it tells
    // whether the file was set aside.
    const auto existed = GetPreferencesFile().existsAsFile();
    const auto document = ReadDocument();
    auto preferences = PathsOf (document);

    // A missing or set-aside file is replaced at once, so the folder shows what is in force.
    if (!existed || !GetPreferencesFile().existsAsFile())
        WriteDocument (document, preferences);

    return preferences;
}

void PreferencesController::WriteFile (const Preferences& preferences)
{
    // Keys this build does not know belong to another build's settings: they are written back.
    WriteDocument (ReadDocument(), preferences);
}

bool PreferencesController::WriteDocument (nlohmann::json document, const Preferences& preferences)
{
    auto paths = nlohmann::json::array();

    for (const auto& path : preferences.userPaths)
        paths.push_back (path.u8string());

    // The list is replaced whole; any earlier userPaths in the document, repaired or not, is
    // discarded.
    document["userPaths"] = std::move (paths);

    // With the replace handler, invalid UTF-8 in a path is written as U+FFFD instead of making
    // dump throw.
    const auto text = document.dump (4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const auto file = GetPreferencesFile();

    // Fails only when the folder cannot be made; an existing folder passes. The caller then gets
    // false and nothing is written.
    if (!file.getParentDirectory().createDirectory())
        return false;

    // Written beside the file and moved over it, so a failed write never leaves half a file.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    // The && means a failed write never moves the temporary over the file.
    return temporary.getFile().replaceWithData (text.data(), text.size())
           && temporary.overwriteTargetFileWithTemporary();
}

std::optional<CatalogueAddress> PreferencesController::GetCatalogue() const
{
    // Read on its own, without the repairs ReadDocument makes: it runs on loading threads too, and
    // a value this build cannot read is no reason to touch the file.
    const auto file = GetPreferencesFile();

    if (!file.existsAsFile())
        return std::nullopt;

    try
    {
        const auto document = ParseBoundedJson (file.loadFileAsString().toStdString());

        if (!document.is_object())
            return std::nullopt;

        const auto value = document.find (catalogueKey);

        if (value == document.end() || !value->is_string())
            return std::nullopt;

        // Whatever Parse gives back is returned as it is, so a string that does not parse reads as
        // no catalogue and the file stays untouched.
        return CatalogueAddress::Parse (value->get<std::string>());
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

bool PreferencesController::SetCatalogue (const std::optional<CatalogueAddress>& address)
{
    auto document = ReadDocument();
    const auto preferences = PathsOf (document);

    if (address.has_value())
        document[catalogueKey] = address->GetOrigin();
    else
        document.erase (catalogueKey);

    if (!WriteDocument (std::move (document), preferences))
        return false;

    // Runs every connected controller's catalogueChanged, this one included, synchronously on this
    // thread, and only after a successful write.
    CatalogueChangedInProcess()();
    return true;
}

ContentServers PreferencesController::GetContentServers() const
{
    const auto catalogue = GetCatalogue();
    // Any failure to read or parse the catalogue falls back to the default servers.
    return catalogue.has_value() ? ContentServers::AtOrigin (*catalogue) : defaultServers;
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
                             // The file is read when the chooser answers, not at launch, so
                             // changes made while it was open are kept.
                             auto preferences = ReadFile();

                             // An empty File or a path that no longer exists adds nothing, yet
                             // done still receives the current list.
                             if (chosen != juce::File() && chosen.exists())
                             {
                                 auto& paths = preferences.userPaths;
                                 paths.push_back (
                                     std::filesystem::u8path (chosen.getFullPathName().toStdString()));
                                 // Sorting first makes duplicates adjacent for unique: adding /a
                                 // to [/a, /b] gives [/a, /a, /b], then [/a, /b].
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
    // Paths compare as std::filesystem::path values, element by element with nothing resolved on
    // disk, and every equal entry is removed. The file is written even when none matched.
    paths.erase (std::remove (paths.begin(), paths.end(), path), paths.end());
    WriteFile (preferences);
    return preferences;
}

void PreferencesController::RevealUserPath (const std::filesystem::path& path)
{
    const auto paths = ReadFile().userPaths;

    // Only an absolute path that is already in the list is shown; any other path is ignored.
    if (revealFolder && path.is_absolute() && std::find (paths.begin(), paths.end(), path) != paths.end())
        revealFolder (FileFromPath (path));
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
    // With a maximum of 512, 256 is applied and 1024 is ignored. While no maximum was set (0),
    // every positive size is ignored.
    if (maximumBlockSize.load() >= blockSize)
        irController.SetInternalBlockSize (blockSize);

    blockSizesChanged();
}

void PreferencesController::SetMaximumBlockSize (int blockSize)
{
    maximumBlockSize.store (blockSize);
    const auto current = irController.GetState().internalBlockSize;

    // An internal size of 1024 with a new maximum of 512 drops to 512, and an unset size (0 or
    // less) takes the maximum.
    if (current <= 0 || current > blockSize)
        irController.SetInternalBlockSize (blockSize);

    // The maximum arrives on the host's preparing thread, so the signal is passed on to reach
    // listeners on the message thread.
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
