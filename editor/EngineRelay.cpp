/*
 * Reports both engines' loading flags to the page, on request and as an event. The IR engine is
 * followed through a signal connection and the convolution engine through its listener interface.
 * Both paths call OnLoadingChanged, which reads both flags afresh each time.
 */
#include "editor/EngineRelay.h"

#include <nlohmann/json.hpp>

EngineRelay::EngineRelay (WebBridge& bridgeToUse, IrEngine& irEngineToUse,
                          vessas::ConvolutionEngine& convolutionEngineToUse)
    : bridge (bridgeToUse)
    , irEngine (irEngineToUse)
    , convolutionEngine (convolutionEngineToUse)
{
    irEngineConnection = irEngine.loadingChanged.connect ([this] { OnLoadingChanged(); });
    convolutionEngine.AddListener (this);
}

EngineRelay::~EngineRelay()
{
    // The listener is removed so the engine cannot call a destroyed relay; the signal connection
    // ends with its scoped member.
    convolutionEngine.RemoveListener (this);
}

WebBridge::Options EngineRelay::buildOptions (const WebBridge::Options& options)
{
    return options.withNativeFunction (
        "get_engine_loading_native",
        [this] (const juce::Array<juce::var>&, const WebBridge::NativeFunctionCompletion& complete)
        { complete (LoadingPayload()); });
}

void EngineRelay::OnLoadingChanged()
{
    bridge.emitEventIfBrowserIsVisible ("on_engine_loading_updated", LoadingPayload());
}

juce::var EngineRelay::LoadingPayload() const
{
    const nlohmann::json loading { { "irEngineLoading", irEngine.IsLoading() },
                                   { "convolutionEngineLoading", convolutionEngine.IsLoading() } };
    return juce::String (loading.dump());
}
