#pragma once

#include "audio/PlayerState.h"

/** Receives the preview player's reported state. The audio engine calls it on the message thread
    for every report it drains from the notification queue. */
class PlayerControllerNotificationDelegate
{
public:
    virtual ~PlayerControllerNotificationDelegate() = default;
    virtual void PlayerStateChanged (PlayerState state) = 0;
};
