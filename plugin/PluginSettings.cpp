#include "plugin/PluginSettings.h"

#include "ContentServers.h"

ContentServers ContentServers::BuildDefaults()
{
    return { VESSAS_API_URL, VESSAS_IMAGE_SERVER_URL, VESSAS_PROFILE_SERVER_URL, VESSAS_IR_SERVER_URL };
}

ContentServers ContentServers::AtOrigin (const juce::String& origin)
{
    const auto base = origin.trimCharactersAtEnd ("/");
    return { base + "/api", base + "/images", base + "/profiles", base + "/irs" };
}

std::unique_ptr<FileChooserLauncher> PluginSettings::MakeFileChooser() const
{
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
