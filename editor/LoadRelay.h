#pragma once

#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"
#include "library/LoadController.h"

#include <boost/signals2.hpp>
#include <juce_core/juce_core.h>

/** Lets the page load an impulse response and follow it.

    Functions: `load_ir_native` (the JSON of an IrSelection; answers true or false once the load
    has finished), `get_loading_ir_native` and `get_current_ir_native` ({"irSelection":...} or {}),
    `get_valid_target_formats_native` (an array of target-format names). Events:
    `on_loading_ir_updated_native`, `on_current_ir_updated_native` and
    `on_valid_target_formats_updated_native`, each with the controller's value when its signal fired.

    A load still running when the relay goes (the editor closed) answers nothing. Message thread. */
class LoadRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    LoadRelay (WebBridge& bridge, LoadController& loadController);
    ~LoadRelay() override;

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    /** Reads a selection as the page sends it. Throws for anything that is not one, a target
        format that is not one of the five names included. */
    static IrSelection ReadSelection (const nlohmann::json& json);

private:
    void LoadIr (const juce::Array<juce::var>& arguments,
                 const WebBridge::NativeFunctionCompletion& complete);
    juce::var LoadingIrPayload() const;
    juce::var CurrentIrPayload() const;
    juce::var ValidTargetFormatsPayload() const;

    boost::signals2::scoped_connection loadingIrConnection;
    boost::signals2::scoped_connection currentIrConnection;
    boost::signals2::scoped_connection validTargetFormatsConnection;
    WebBridge& bridge;
    LoadController& loadController;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoadRelay)
};
