import { useEffect, useRef } from "react";
import { updatePlayer, type PlayerState } from "../protocol/native";
import { useNativeState } from "../state/nativeState";

/** Plays the built-in recordings through the reverb. Every control sends the whole player state;
    the view shows what the native side reports back. */
export function ListenPanel() {
  const player = useNativeState("player");
  // What was last asked for, until the native side reports back: quick successive clicks build on
  // each other instead of on a state the player has already left.
  const pending = useRef<PlayerState | null>(null);
  useEffect(() => {
    pending.current = null;
  }, [player]);
  const base = () => pending.current ?? player;

  const send = (state: PlayerState) => {
    pending.current = state;
    updatePlayer(state).catch((error: unknown) => console.error("Vessas: the player did not take the change:", error));
  };

  return (
    <section className="panel listen" aria-labelledby="listen-title">
      <h3 className="panel-title" id="listen-title">
        LISTEN
      </h3>
      <div className="listen-controls">
        <button
          type="button"
          className="round-button"
          aria-label={player.playing ? "Pause" : "Play"}
          aria-pressed={player.playing}
          onClick={() => send({ ...base(), playing: !base().playing })}
        >
          {player.playing ? (
            <svg viewBox="0 0 20 20" aria-hidden="true">
              <rect x="5" y="4" width="3.5" height="12" rx="1" />
              <rect x="11.5" y="4" width="3.5" height="12" rx="1" />
            </svg>
          ) : (
            <svg viewBox="0 0 20 20" aria-hidden="true">
              <path d="M6 4 L16 10 L6 16 Z" />
            </svg>
          )}
        </button>
        <button
          type="button"
          className={player.looping ? "round-button toggled" : "round-button"}
          aria-label="Loop"
          aria-pressed={player.looping}
          onClick={() => send({ ...base(), looping: !base().looping })}
        >
          <svg viewBox="0 0 20 20" aria-hidden="true">
            <path d="M5 8 A4 4 0 0 1 9 4 H14 M12 2 L14.5 4 L12 6 M15 12 A4 4 0 0 1 11 16 H6 M8 14 L5.5 16 L8 18" fill="none" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" />
          </svg>
        </button>
        <div className="segmented" role="radiogroup" aria-label="Recording">
          {(["snare", "voice"] as const).map((resource) => (
            <button
              key={resource}
              type="button"
              role="radio"
              aria-checked={player.resource === resource}
              className={player.resource === resource ? "active" : undefined}
              onClick={() => send({ ...base(), resource })}
            >
              {resource === "snare" ? "Snare" : "Voice"}
            </button>
          ))}
        </div>
      </div>
    </section>
  );
}
