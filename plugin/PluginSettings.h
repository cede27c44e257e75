#pragma once

#include "foundation/RateLimiter.h"
#include "library/DownloadLimits.h"
#include "library/FileChooserLauncher.h"
#include "library/PreferencesController.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Where the content service lives: four base URLs without a trailing "/".

    - api: the catalogue, which the page searches itself; it ends in "/api".
    - images: vessa images, which the web-vessa cache downloads as images/<vessaId>/<imageId>.jpeg.
    - profiles: uploaders' pictures, which the page shows as profiles/<userId>.jpeg.
    - irs: IR files, which the cache downloads as irs/<vessaId>/<irId>/<file of the IR's position map>. */
struct ContentServers
{
    juce::String api;
    juce::String images;
    juce::String profiles;
    juce::String irs;

    /** The build's settings (the CMake cache variables VESSAS_API_URL, VESSAS_IMAGE_SERVER_URL,
        VESSAS_PROFILE_SERVER_URL and VESSAS_IR_SERVER_URL). */
    static ContentServers BuildDefaults();

    /** All four below one origin: origin + "/api", "/images", "/profiles" and "/irs". */
    static ContentServers AtOrigin (const juce::String& origin);

    bool operator== (const ContentServers& other) const
    {
        return api == other.api && images == other.images && profiles == other.profiles && irs == other.irs;
    }
};

/** What an instance is given at run time beyond its folder. The plug-in takes the defaults;
    vessas-ui-server and the tests give their own content servers, file choosers and file manager. */
struct PluginSettings
{
    ContentServers contentServers = ContentServers::BuildDefaults();
    /** What the web-vessa cache may take from the content servers, and how long it waits. */
    DownloadLimits downloadLimits;
    /** Makes each file chooser (the preferences' folder chooser, the user-vessa form's file
        chooser); empty for the system's. */
    std::function<std::unique_ptr<FileChooserLauncher>()> makeFileChooser;
    /** Shows a folder to the user; empty for the desktop's file manager. */
    PreferencesController::FolderRevealer revealFolder;
    /** Opens an address in the user's browser (links out, the page itself); empty for the desktop's.
        True when the system accepted. */
    std::function<bool (const juce::String& address)> openInBrowser;
    /** How often the page may make the plug-in open something in the browser. */
    RateLimiter::Limit browserOpenLimit;

    std::unique_ptr<FileChooserLauncher> MakeFileChooser() const;
    PreferencesController::FolderRevealer GetFolderRevealer() const;
};
