#pragma once

#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"
#include "library/PreferencesController.h"

#include <boost/signals2.hpp>
#include <juce_core/juce_core.h>

/** Lets the page manage the user folders, the internal block size, and read the version.

    Functions: `add_user_path_native` (a folder chooser; answers {"userPaths":[...]} once it
    closed, cancelled or not), `remove_user_path_native` and `reveal_user_path_native` (a plain
    string path; revealing shows only stored folders), `reveal_internal_vessas_path_native`,
    `get_preferences_native`, `get_block_sizes_native` ({"current","maximum"}),
    `set_internal_block_size_native` (a JSON string of a decimal number), `get_version_data_native`.
    Events: `on_block_size_update_native` with the sizes in force; `on_preferences_damaged_native`
    with {"movedTo": path} once a damaged preferences file was set aside, as soon as a page is
    connected to hear it (at the latest when a page next reads the preferences).

    A chooser that closes after the relay went (the editor closed) still stores the folder but
    answers nothing. Message thread. */
class PreferencesRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    PreferencesRelay (WebBridge& bridge, PreferencesController& preferencesController);
    ~PreferencesRelay() override;

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    /** The block size a text asks for: the decimal number its leading digits make (white space and
        a sign may come first), or 0 when there is none or it does not fit an int. */
    static int ReadBlockSize (const std::string& text);

private:
    void AddUserPath (const WebBridge::NativeFunctionCompletion& complete);
    void SetInternalBlockSize (const juce::Array<juce::var>& arguments);
    juce::var BlockSizesPayload() const;
    void TellAboutDamage();
    static juce::var UserPathsPayload (const Preferences& preferences);

    boost::signals2::scoped_connection blockSizesConnection;
    boost::signals2::scoped_connection damagedConnection;
    WebBridge& bridge;
    PreferencesController& preferencesController;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PreferencesRelay)
};
