/*
 * Registers the page's functions for user vessas and forwards each one to a UserVessasController
 * that the relay owns. Listing and import answer at once, as JSON text. Choosing an IR path
 * answers later, from the controller's callback, and only while this relay still exists. That is
 * tracked through a weak reference, which the destructor clears.
 */
#include "editor/UserVessasRelay.h"

#include "editor/NativeArguments.h"

UserVessasRelay::UserVessasRelay (PreferencesController& preferencesController,
                                  std::unique_ptr<FileChooserLauncher> fileChooser)
    : userVessasController (preferencesController, std::move (fileChooser))
{
}

UserVessasRelay::~UserVessasRelay()
{
    // Clearing the master reference makes a pending chooser callback see a null relay, so it
    // answers nothing after the relay is gone.
    masterReference.clear();
}

WebBridge::Options UserVessasRelay::buildOptions (const WebBridge::Options& options)
{
    using Arguments = juce::Array<juce::var>;
    using Completion = WebBridge::NativeFunctionCompletion;

    return options
        .withNativeFunction ("get_user_vessas_native", [this] (const Arguments&, const Completion& complete)
                             { complete (NativeArguments::Text (userVessasController.GetUserVessas())); })
        .withNativeFunction ("import_vessa_native",
                             [this] (const Arguments& arguments, const Completion& complete)
                             { ImportVessa (arguments, complete); })
        // The page never calls it: removing a vessa is left to the file manager.
        .withNativeFunction ("remove_user_vessa_native", [] (const Arguments&, const Completion&) {})
        .withNativeFunction ("choose_ir_path_native", [this] (const Arguments&, const Completion& complete)
                             { ChooseIrPath (complete); });
}

void UserVessasRelay::ImportVessa (const juce::Array<juce::var>& arguments,
                                   const WebBridge::NativeFunctionCompletion& complete)
{
    // at() throws when "path" or "metadata" is missing. The bridge reports any exception here as a
    // failed call, and nothing is imported.
    const auto request = NativeArguments::Json (arguments);
    const auto path = std::filesystem::u8path (request.at ("path").get<std::string>());
    auto metadata = request.at ("metadata").get<VessaMetadata>();

    // The controller writes only below a stored user folder, which it checks itself. A refusal
    // carries its reason, for the page to show.
    const auto imported = userVessasController.ImportVessa (path, std::move (metadata));
    // Success answers the text "true". A refusal answers a JSON object's text, with the
    // controller's reason under "error".
    complete (imported ? juce::var (juce::String ("true"))
                       : NativeArguments::Text (nlohmann::json { { "error", imported.error } }));
}

void UserVessasRelay::ChooseIrPath (const WebBridge::NativeFunctionCompletion& complete)
{
    userVessasController.GetIrPath (
        [relay = juce::WeakReference<UserVessasRelay> (this), complete] (const std::string& path)
        {
            // When the relay is gone, the completion is never called and the page's call stays
            // unanswered.
            if (relay != nullptr)
                complete (juce::String::fromUTF8 (path.c_str()));
        });
}
