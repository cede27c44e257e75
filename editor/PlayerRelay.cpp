/*
 * Connects the page to the preview player: the page's update call becomes
 * PlayerController::Update, and each state change the controller signals is sent to the page as
 * JSON text.
 */
#include "editor/PlayerRelay.h"

#include "audio/PlayerStateJson.h"
#include "editor/RelayArgument.h"

PlayerRelay::PlayerRelay (WebBridge& bridgeToUse, PlayerController& controller)
    : bridge (bridgeToUse)
    , playerController (controller)
{
    // The scoped connection ends the subscription when the relay is destroyed, so the captured
    // this is never called after the relay is gone.
    stateConnection = playerController.stateChanged.connect (
        [this] { bridge.emitEventIfBrowserIsVisible ("on_player_update_native", StatePayload()); });
}

WebBridge::Options PlayerRelay::buildOptions (const WebBridge::Options& options)
{
    return options
        .withNativeFunction ("player_update_native",
                             [this] (const juce::Array<juce::var>& arguments,
                                     const WebBridge::NativeFunctionCompletion& complete)
                             {
                                 playerController.Update (RelayArgument::Json (arguments).get<PlayerState>());
                                 complete ({});
                             })
        .withNativeFunction (
            "get_player_state_native",
            [this] (const juce::Array<juce::var>&, const WebBridge::NativeFunctionCompletion& complete)
            { complete (StatePayload()); });
}

juce::var PlayerRelay::StatePayload() const
{
    // The state is turned into a JSON string and sent as text, the same form the update call reads
    // back.
    return juce::String (nlohmann::json (playerController.GetState()).dump());
}
