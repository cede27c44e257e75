#pragma once

#include "foundation/RateLimiter.h"
#include "library/ContentServers.h"
#include "library/DownloadLimits.h"
#include "library/FileChooserLauncher.h"
#include "library/PreferencesController.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The packager's content servers: the CMake cache variables VESSAS_API_URL,
    VESSAS_IMAGE_SERVER_URL, VESSAS_PROFILE_SERVER_URL and VESSAS_IR_SERVER_URL, all empty unless a
    packager sets them. The build names no catalogue of its own. */
ContentServers PackagerContentServers();

/** What an instance is given at run time beyond its folder. The plug-in takes the defaults;
    vessas-ui-server and the tests give their own content servers, file choosers and file manager. */
struct PluginSettings
{
    /** The catalogue used while the user has chosen none in the preferences: the packager's, or the
        one vessas-ui-server is told. */
    ContentServers contentServers = PackagerContentServers();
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
