/*
 * Connects the page to the LoadController. It registers native functions that start a load or read
 * the controller's state, and it forwards the controller's three change signals as page events.
 * Every answer and payload is compact JSON text, made by NativeArguments::Text from what the
 * controller returns at that moment. A load's completion reaches the page only while this relay
 * still exists, which a weak reference checks.
 */
#include "editor/LoadRelay.h"

#include "editor/NativeArguments.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace
{
nlohmann::json Optional (const std::optional<IrSelection>& selection)
{
    // Wrapping in IrSelectionOptional gives the page one shape for both a selection and its
    // absence.
    return IrSelectionOptional { selection };
}
} // namespace

LoadRelay::LoadRelay (WebBridge& bridgeToUse, LoadController& loadControllerToUse)
    : bridge (bridgeToUse)
    , loadController (loadControllerToUse)
{
    // The scoped connections disconnect when the relay is destroyed, so no signal calls these
    // lambdas, which capture this, afterwards.
    loadingIrConnection = loadController.loadingIrChanged.connect (
        [this] { bridge.emitEventIfBrowserIsVisible ("on_loading_ir_updated_native", LoadingIrPayload()); });
    currentIrConnection = loadController.currentIrChanged.connect (
        [this] { bridge.emitEventIfBrowserIsVisible ("on_current_ir_updated_native", CurrentIrPayload()); });
    validTargetFormatsConnection = loadController.validTargetFormatsChanged.connect (
        [this]
        {
            bridge.emitEventIfBrowserIsVisible ("on_valid_target_formats_updated_native",
                                                ValidTargetFormatsPayload());
        });
}

LoadRelay::~LoadRelay()
{
    // Loads that finish later find no relay and answer nothing.
    masterReference.clear();
}

WebBridge::Options LoadRelay::buildOptions (const WebBridge::Options& options)
{
    using Completion = WebBridge::NativeFunctionCompletion;

    // Each function captures this, so it is valid only while the relay lives; the getters answer
    // at once and read no argument.
    return options
        .withNativeFunction ("load_ir_native",
                             [this] (const juce::Array<juce::var>& arguments, const Completion& complete)
                             { LoadIr (arguments, complete); })
        .withNativeFunction ("get_loading_ir_native",
                             [this] (const juce::Array<juce::var>&, const Completion& complete)
                             { complete (LoadingIrPayload()); })
        .withNativeFunction ("get_current_ir_native",
                             [this] (const juce::Array<juce::var>&, const Completion& complete)
                             { complete (CurrentIrPayload()); })
        .withNativeFunction ("get_valid_target_formats_native",
                             [this] (const juce::Array<juce::var>&, const Completion& complete)
                             { complete (ValidTargetFormatsPayload()); });
}

IrSelection LoadRelay::ReadSelection (const nlohmann::json& json)
{
    // The library reads an unknown format name as mono; from the page it is a mistake to report,
    // not a layout to load in silence.
    static const std::array<TargetFormat, 5> formats { TargetFormat::mono, TargetFormat::stereo,
                                                       TargetFormat::trueStereo, TargetFormat::foa,
                                                       TargetFormat::quadraphonic };
    // at throws when the member is missing; the format is matched against the JSON that each known
    // enum value serializes to, so the page must send those same names.
    const auto& format = json.at ("targetFormat");

    if (std::none_of (formats.begin(), formats.end(),
                      [&format] (TargetFormat known) { return format == nlohmann::json (known); }))
        throw std::invalid_argument (
            "\"targetFormat\" must be one of mono, stereo, trueStereo, foa, quadraphonic");

    // This is reached only after the format check, so get never meets a name it would read as
    // mono.
    return json.get<IrSelection>();
}

void LoadRelay::LoadIr (const juce::Array<juce::var>& arguments,
                        const WebBridge::NativeFunctionCompletion& complete)
{
    // A bad argument throws here, before Load is called, so a refused call starts no load.
    const auto selection = ReadSelection (NativeArguments::Json (arguments));

    loadController.Load (selection,
                         [relay = juce::WeakReference<LoadRelay> (this), complete] (bool loaded)
                         {
                             // Once the relay has gone, the completion is dropped rather than
                             // called, because its destructor cleared every weak reference to it.
                             if (relay != nullptr)
                                 complete (loaded);
                         });
}

juce::var LoadRelay::LoadingIrPayload() const
{
    return NativeArguments::Text (Optional (loadController.GetLoadingIr()));
}

juce::var LoadRelay::CurrentIrPayload() const
{
    return NativeArguments::Text (Optional (loadController.GetCurrentIr()));
}

juce::var LoadRelay::ValidTargetFormatsPayload() const
{
    return NativeArguments::Text (loadController.GetValidTargetFormats());
}
