/*
 * Pushes requested player states onto the command queue and caches each reported state, emitting
 * stateChanged after every report.
 */
#include "audio/PlayerController.h"

PlayerController::PlayerController (CommandQueue& commandQueueToUse)
    : commandQueue (commandQueueToUse)
{
}

void PlayerController::Update (const PlayerState& requested)
{
    commandQueue.Push (requested);
}

void PlayerController::PlayerStateChanged (PlayerState reported)
{
    state = reported;
    stateChanged();
}
