#pragma once

#include "audio/CommandQueue.h"
#include "audio/PlayerControllerNotificationDelegate.h"
#include "audio/PlayerState.h"

#include <boost/signals2/signal.hpp>

/** The message thread's handle on the preview player: sends commands to the audio thread and keeps
    the state the player last reported.

    Message thread only. Update never blocks: the command travels through the lock-free command
    queue and is dropped when that is full. GetState answers from the cache, which changes only
    when the player reports (PlayerStateChanged, called by the audio engine's timer), so it shows
    what is playing, not what was last asked for.

        controller.stateChanged.connect ([&] { ShowOnPage (controller.GetState()); });
        controller.Update ({ PlayerResource::voice, true, true, 0.6f }); */
class PlayerController final : public PlayerControllerNotificationDelegate
{
public:
    explicit PlayerController (CommandQueue& commandQueue);

    PlayerController (const PlayerController&) = delete;
    PlayerController& operator= (const PlayerController&) = delete;

    /** Asks the player for `state`; dropped silently when the queue is full. */
    void Update (const PlayerState& state);

    PlayerState GetState() const noexcept { return state; }

    /** Stores a report and emits stateChanged. */
    void PlayerStateChanged (PlayerState reported) override;

    /** Emitted on the message thread after every report. */
    boost::signals2::signal<void()> stateChanged;

private:
    CommandQueue& commandQueue;
    PlayerState state;
};
