/*
 * Exposes the preferences controller to the page as native functions and passes its block-size and
 * damage signals on as events. Paths cross the bridge as UTF-8 text, converted by ToPath on the
 * way in and by u8string on the way out. The one call that answers later, adding a folder, holds
 * only a weak reference to the relay. The destructor clears that reference first, so a chooser
 * that closes late stores its folder but answers nothing.
 */
#include "editor/PreferencesRelay.h"

#include "editor/NativeArguments.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace
{
// Reads the JUCE string's bytes as UTF-8, so non-ASCII folder names keep their meaning as paths.
std::filesystem::path ToPath (const juce::String& text)
{
    return std::filesystem::u8path (text.toStdString());
}
} // namespace

PreferencesRelay::PreferencesRelay (WebBridge& bridgeToUse, PreferencesController& preferencesControllerToUse)
    : bridge (bridgeToUse)
    , preferencesController (preferencesControllerToUse)
{
    blockSizesConnection = preferencesController.blockSizesChanged.connect (
        [this] { bridge.emitEventIfBrowserIsVisible ("on_block_size_update_native", BlockSizesPayload()); });
    damagedConnection =
        preferencesController.preferencesDamaged.connect ([this] (const juce::File&) { TellAboutDamage(); });
}

PreferencesRelay::~PreferencesRelay()
{
    // Cleared in the destructor body, before any member is destroyed, so a pending chooser
    // callback already sees a null relay and skips its completion.
    masterReference.clear();
}

WebBridge::Options PreferencesRelay::buildOptions (const WebBridge::Options& options)
{
    using Arguments = juce::Array<juce::var>;
    using Completion = WebBridge::NativeFunctionCompletion;

    return options
        .withNativeFunction ("add_user_path_native", [this] (const Arguments&, const Completion& complete)
                             { AddUserPath (complete); })
        .withNativeFunction ("remove_user_path_native",
                             [this] (const Arguments& arguments, const Completion& complete)
                             {
                                 const auto path = ToPath (NativeArguments::PlainString (arguments));
                                 // The answer is the folder list built from what RemoveUserPath
                                 // returns.
                                 complete (UserPathsPayload (preferencesController.RemoveUserPath (path)));
                             })
        .withNativeFunction ("reveal_user_path_native",
                             [this] (const Arguments& arguments, const Completion& complete)
                             {
                                 preferencesController.RevealUserPath (
                                     ToPath (NativeArguments::PlainString (arguments)));
                                 complete ({});
                             })
        .withNativeFunction ("reveal_internal_vessas_path_native",
                             [this] (const Arguments&, const Completion& complete)
                             {
                                 preferencesController.RevealInternalVessasPath();
                                 complete ({});
                             })
        .withNativeFunction ("get_preferences_native",
                             [this] (const Arguments&, const Completion& complete)
                             {
                                 complete (UserPathsPayload (preferencesController.GetPreferences()));
                                 // A page that was not there when the damage was found hears of it now.
                                 TellAboutDamage();
                             })
        .withNativeFunction ("get_block_sizes_native", [this] (const Arguments&, const Completion& complete)
                             { complete (BlockSizesPayload()); })
        .withNativeFunction ("set_internal_block_size_native",
                             [this] (const Arguments& arguments, const Completion& complete)
                             {
                                 SetInternalBlockSize (arguments);
                                 complete ({});
                             })
        .withNativeFunction ("get_version_data_native",
                             [this] (const Arguments&, const Completion& complete)
                             {
                                 const auto version = preferencesController.GetVersionData();
                                 complete (
                                     NativeArguments::Text ({ { "versionNumber", version.versionNumber },
                                                              { "gitCommitHash", version.gitCommitHash },
                                                              { "buildType", version.buildType } }));
                             });
}

void PreferencesRelay::AddUserPath (const WebBridge::NativeFunctionCompletion& complete)
{
    // The completion is copied into the callback because the chooser answers after this call has
    // returned; the weak reference tells whether the relay still exists by then.
    preferencesController.AddUserPath (
        [relay = juce::WeakReference<PreferencesRelay> (this), complete] (const Preferences& preferences)
        {
            if (relay != nullptr)
                complete (UserPathsPayload (preferences));
        });
}

void PreferencesRelay::TellAboutDamage()
{
    // Without a connected page the notice is not taken, so a later get_preferences_native call can
    // still deliver it.
    if (!bridge.IsPageConnected())
        return;

    // An empty result means there is nothing to report, and no event is sent.
    if (const auto movedTo = preferencesController.TakeDamagedNotice(); movedTo.has_value())
        bridge.emitEventIfBrowserIsVisible (
            "on_preferences_damaged_native",
            NativeArguments::Text ({ { "movedTo", movedTo->getFullPathName().toStdString() } }));
}

int PreferencesRelay::ReadBlockSize (const std::string& text)
{
    // strtol sets errno only on failure, so errno is cleared first to tell an overflow apart from
    // a leftover error.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol (text.c_str(), &end, 10);

    // Rejects text with no digits and any value outside int. For example, "  +64ms" gives 64 and
    // "abc" gives 0. "99999999999" gives 0 whether long itself overflows (ERANGE) or only int
    // does, and "-5" passes through as -5.
    if (end == text.c_str() || errno == ERANGE || value > INT_MAX || value < INT_MIN)
        return 0;

    return static_cast<int> (value);
}

void PreferencesRelay::SetInternalBlockSize (const juce::Array<juce::var>& arguments)
{
    // The argument is a JSON string that holds the number, not a JSON number.
    const auto size = ReadBlockSize (NativeArguments::Json (arguments).get<std::string>());

    // Nothing to apply, so nothing is announced either.
    if (size > 0)
        preferencesController.SetInternalBlockSize (size);
}

juce::var PreferencesRelay::BlockSizesPayload() const
{
    const auto sizes = preferencesController.GetBlockSizes();
    return NativeArguments::Text ({ { "maximum", sizes.maximum }, { "current", sizes.current } });
}

juce::var PreferencesRelay::UserPathsPayload (const Preferences& preferences)
{
    // Built as a JSON array even when there are no folders, so the page always gets a userPaths
    // list.
    auto paths = nlohmann::json::array();

    // u8string writes the path as UTF-8, the reverse of ToPath.
    for (const auto& path : preferences.userPaths)
        paths.push_back (path.u8string());

    return NativeArguments::Text ({ { "userPaths", paths } });
}
