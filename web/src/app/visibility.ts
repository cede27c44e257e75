// Work the page does only while someone can see it. An editor that is hidden or minimised (or a
// browser tab in the background) neither polls the plug-in nor draws; it picks up where it left
// off when it is shown again.

/** The part of `document` that says whether the page can be seen. */
export interface Visibility {
  readonly hidden: boolean;
  addEventListener(type: "visibilitychange", listener: () => void): void;
  removeEventListener(type: "visibilitychange", listener: () => void): void;
}

/** How repeated work is scheduled; each function returns its own cancel. */
export type Scheduler = {
  every: (callback: () => void, ms: number) => () => void;
  nextFrame: (callback: (now: number) => void) => () => void;
};

export const browserScheduler: Scheduler = {
  every: (callback, ms) => {
    const timer = setInterval(callback, ms);
    return () => clearInterval(timer);
  },
  nextFrame: (callback) => {
    const frame = requestAnimationFrame(callback);
    return () => cancelAnimationFrame(frame);
  },
};

/** Runs `start` while the page is visible, and the stop it returns whenever the page is hidden;
    `start` runs again each time the page is shown. The returned function ends it all. */
export function whileVisible(start: () => () => void, visibility: Visibility = document): () => void {
  let stop: (() => void) | null = null;
  const update = () => {
    if (visibility.hidden) {
      stop?.();
      stop = null;
    } else {
      stop ??= start();
    }
  };
  visibility.addEventListener("visibilitychange", update);
  update();
  return () => {
    visibility.removeEventListener("visibilitychange", update);
    stop?.();
    stop = null;
  };
}

/** Calls `poll` every `ms` while the page is visible. */
export function pollWhileVisible(
  poll: () => void,
  ms: number,
  visibility: Visibility = document,
  scheduler: Scheduler = browserScheduler,
): () => void {
  return whileVisible(() => scheduler.every(poll, ms), visibility);
}

/** Calls `draw` on every animation frame while the page is visible. */
export function animateWhileVisible(
  draw: (now: number) => void,
  visibility: Visibility = document,
  scheduler: Scheduler = browserScheduler,
): () => void {
  return whileVisible(() => {
    let cancel = () => {};
    const frame = (now: number) => {
      // Asked for first, so that a frame that throws does not end the animation.
      cancel = scheduler.nextFrame(frame);
      draw(now);
    };
    cancel = scheduler.nextFrame(frame);
    return () => cancel();
  }, visibility);
}
