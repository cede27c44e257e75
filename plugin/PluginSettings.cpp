/*
 * Resolves the settings' optional hooks, falling back to the system file chooser and the desktop
 * file manager when none are given.
 */
#include "plugin/PluginSettings.h"

#include "PackagerContentServers.h"

ContentServers PackagerContentServers()
{
    return { VESSAS_API_URL, VESSAS_IMAGE_SERVER_URL, VESSAS_PROFILE_SERVER_URL, VESSAS_IR_SERVER_URL };
}

std::unique_ptr<FileChooserLauncher> PluginSettings::MakeFileChooser() const
{
    // A factory that returns null also falls back to the system chooser.
    if (makeFileChooser)
        if (auto chooser = makeFileChooser())
            return chooser;

    return std::make_unique<SystemFileChooserLauncher>();
}

PreferencesController::FolderRevealer PluginSettings::GetFolderRevealer() const
{
    return revealFolder ? revealFolder
                        : PreferencesController::FolderRevealer (DesktopOpener::RevealInFileManager);
}
