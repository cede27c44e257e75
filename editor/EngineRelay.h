#pragma once

#include "convolution/ConvolutionEngine.h"
#include "convolution/ConvolutionEngineListener.h"
#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"
#include "ir/IrEngine.h"

/** Tells the page whether the IR engine is rendering and the convolution engine is preparing:
    `get_engine_loading_native` answers {"convolutionEngineLoading":B,"irEngineLoading":B}, and
    the event `on_engine_loading_updated` carries the same pair whenever either flag may have
    changed. Message thread only. */
class EngineRelay : public OptionsBuilder<WebBridge::Options>, public vessas::ConvolutionEngineListener
{
public:
    EngineRelay (WebBridge& bridge, IrEngine& irEngine, vessas::ConvolutionEngine& convolutionEngine);
    ~EngineRelay() override;

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    void OnLoadingChanged() override;

private:
    juce::var LoadingPayload() const;

    boost::signals2::scoped_connection irEngineConnection;
    WebBridge& bridge;
    IrEngine& irEngine;
    vessas::ConvolutionEngine& convolutionEngine;
};
