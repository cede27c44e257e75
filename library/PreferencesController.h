#pragma once

#include "foundation/DesktopOpener.h"
#include "foundation/MessageThreadPoster.h"
#include "ir/IrController.h"
#include "library/CatalogueAddress.h"
#include "library/ContentServers.h"
#include "library/FileChooserLauncher.h"

#include <boost/signals2/signal.hpp>
#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The folders in which the user keeps their own vessas. */
struct Preferences
{
    std::vector<std::filesystem::path> userPaths;

    bool operator== (const Preferences& other) const { return userPaths == other.userPaths; }
};

struct BlockSizes
{
    int maximum = 0;
    int current = 0;
};

struct VersionData
{
    std::string versionNumber;
    std::string gitCommitHash;
    std::string buildType;
};

/** The settings that live outside an instance's saved state: the user folders and the catalogue
    the user chose, kept in preferences.json inside the vessas folder its owner gives it and shared
    by every instance, and,
    per instance, the host's maximum block size and the internal block size (held in the
    IrController's state). Also the version data and revealing folders in the file browser.

    Every read goes to the file; nothing is cached. A missing file is written empty. A damaged one
    (not JSON, not an object, userPaths not a list of strings) is never lost: it is moved beside
    the new file as "preferences.damaged-<time>.json", the new file keeps the paths that could be
    read, and preferencesDamaged tells where the old one went, once per damaged file. Every write
    keeps the keys it does not know, so a newer build's settings survive this build's writes.

    The catalogue ("catalogueAddress", an http or https origin) is read apart from the rest: a
    value that is missing or is not such an origin reads as none and is left as it stands, neither
    set aside nor rewritten. When it changes, catalogueChanged fires in every controller of this
    process (every instance a host runs in one process); instances in other processes read the
    file again at their next load and when their page reconnects.

    Threads: message thread, except SetMaximumBlockSize, which runs on whatever thread the host
    prepares on. blockSizesChanged is always emitted on the message thread. */
class PreferencesController
{
public:
    /** Shows a folder to the user; tests and headless runs put their own in place of the desktop's. */
    using FolderRevealer = std::function<void (const juce::File&)>;

    /** `vessasFolder` holds preferences.json and, in its "vessas" sub-folder, the web-vessa cache.
        `defaultServers` are used while the user has chosen no catalogue (a packager's, or none). */
    PreferencesController (
        IrController& irController, juce::File vessasFolder,
        std::unique_ptr<FileChooserLauncher> chooser = std::make_unique<SystemFileChooserLauncher>(),
        FolderRevealer revealFolder = DesktopOpener::RevealInFileManager, ContentServers defaultServers = {});

    PreferencesController (const PreferencesController&) = delete;
    PreferencesController& operator= (const PreferencesController&) = delete;

    boost::signals2::signal<void()> blockSizesChanged;
    /** A damaged preferences file was moved to the file given; emitted on the message thread. */
    boost::signals2::signal<void (const juce::File&)> preferencesDamaged;

    /** The user changed the catalogue, here or in another instance of this process. Message thread. */
    boost::signals2::signal<void()> catalogueChanged;

    /** Where the last damaged file went, when nobody was told yet; taking it clears it. */
    std::optional<juce::File> TakeDamagedNotice();

    /** Lets the user pick a folder and adds it (sorted, without duplicates). `done` runs later on the
        message thread with the list, also when the user cancelled. */
    void AddUserPath (std::function<void (Preferences)> done);
    Preferences RemoveUserPath (const std::filesystem::path& path);
    /** Shows the folder in the file browser, only when it is one of the user paths. */
    void RevealUserPath (const std::filesystem::path& path);
    void RevealInternalVessasPath();
    Preferences GetPreferences();

    /** The catalogue the user chose, or nothing. Reads the file and never writes it; any thread. */
    std::optional<CatalogueAddress> GetCatalogue() const;
    /** Stores the catalogue, or removes it given nothing, keeping every other key; announces it
        when the file was written. False when it could not be written. Message thread. */
    bool SetCatalogue (const std::optional<CatalogueAddress>& address);
    /** The servers in force: the user's catalogue, else the default. Reads the file; any thread. */
    ContentServers GetContentServers() const;

    BlockSizes GetBlockSizes() const;
    /** Applied only when it does not exceed the maximum; blockSizesChanged is emitted either way. */
    void SetInternalBlockSize (int blockSize);
    /** Stores the host's maximum and brings an unset or larger internal size down to it. */
    void SetMaximumBlockSize (int blockSize);

    void SetVersionData (VersionData data);
    VersionData GetVersionData() const;

    juce::File GetPreferencesFile() const;
    juce::File GetInternalVessasFolder() const;

private:
    /** The file's JSON object; empty when there is no file, and when it was damaged and moved away. */
    nlohmann::json ReadDocument();
    void SetAside (const juce::File& damaged);
    Preferences ReadFile();
    void WriteFile (const Preferences& preferences);
    /** Writes `document` with its userPaths replaced by the preferences' folders. */
    bool WriteDocument (nlohmann::json document, const Preferences& preferences);
    static Preferences PathsOf (const nlohmann::json& document);

    IrController& irController;
    const juce::File vessasFolder;
    std::unique_ptr<FileChooserLauncher> fileChooser;
    const FolderRevealer revealFolder;
    const ContentServers defaultServers;
    VersionData versionData;
    std::atomic<int> maximumBlockSize { 0 };
    std::optional<juce::File> damagedNotice;
    MessageThreadPoster poster;
    boost::signals2::scoped_connection processWideCatalogueConnection;
};
