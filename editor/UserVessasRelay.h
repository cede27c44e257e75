#pragma once

#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"
#include "library/UserVessasController.h"

#include <juce_core/juce_core.h>

#include <memory>

/** Lets the page list the user's own vessas, create one, and pick an audio file for it.

    Functions: `get_user_vessas_native` (every user vessa, with its "pathAttribute"),
    `import_vessa_native` ({"path": a stored user folder, "metadata": a vessa}; answers the text
    "true" or "false"), `remove_user_vessa_native` (kept for the page's protocol; it does nothing and
    never answers), `choose_ir_path_native` (a file chooser; answers the chosen file's path, and never
    when the user cancelled or chose nothing that exists).

    The relay owns its file chooser, which closes with it; a choice that arrives after the relay
    went answers nothing. Message thread. */
class UserVessasRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    UserVessasRelay (PreferencesController& preferencesController,
                     std::unique_ptr<FileChooserLauncher> fileChooser);
    ~UserVessasRelay() override;

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

private:
    void ImportVessa (const juce::Array<juce::var>& arguments,
                      const WebBridge::NativeFunctionCompletion& complete);
    void ChooseIrPath (const WebBridge::NativeFunctionCompletion& complete);

    UserVessasController userVessasController;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserVessasRelay)
};
