#pragma once

#include "audio/PlayerController.h"
#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"

/** The page's remote for the preview player.

    - `player_update_native` takes {"looping":B,"playing":B,"resource":"snare"|"voice"} and asks
      the player for it (dropped when the command queue is full); answers nothing.
    - `get_player_state_native` answers the state the player last reported, in the same form.
    - The event `on_player_update_native` carries that state whenever the player reports.

    Message thread only. */
class PlayerRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    PlayerRelay (WebBridge& bridge, PlayerController& playerController);

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

private:
    juce::var StatePayload() const;

    boost::signals2::scoped_connection stateConnection;
    WebBridge& bridge;
    PlayerController& playerController;
};
