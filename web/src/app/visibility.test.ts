import { describe, expect, it } from "vitest";
import { animateWhileVisible, pollWhileVisible, type Scheduler, type Visibility } from "./visibility";

class FakeDocument implements Visibility {
  hidden = false;
  readonly listeners = new Set<() => void>();
  addEventListener(_type: "visibilitychange", listener: () => void): void {
    this.listeners.add(listener);
  }
  removeEventListener(_type: "visibilitychange", listener: () => void): void {
    this.listeners.delete(listener);
  }
  /** Browsers may send the event without a change; the page must not start twice then. */
  set(hidden: boolean): void {
    this.hidden = hidden;
    for (const listener of [...this.listeners]) listener();
  }
}

const frameMs = 16;

/** Time that passes only when told to, with a frame every 16 ms. */
class FakeScheduler implements Scheduler {
  private now = 0;
  private readonly intervals = new Set<{ callback: () => void; ms: number; due: number }>();
  private readonly frames = new Set<{ callback: (now: number) => void }>();

  every(callback: () => void, ms: number): () => void {
    const entry = { callback, ms, due: this.now + ms };
    this.intervals.add(entry);
    return () => this.intervals.delete(entry);
  }

  nextFrame(callback: (now: number) => void): () => void {
    const entry = { callback };
    this.frames.add(entry);
    return () => this.frames.delete(entry);
  }

  /** Intervals running and frames asked for: what keeps a browser busy. */
  get scheduled(): number {
    return this.intervals.size + this.frames.size;
  }

  advance(ms: number): void {
    for (let step = 0; step < ms; ++step) {
      this.now += 1;
      for (const entry of [...this.intervals]) {
        if (this.intervals.has(entry) && this.now >= entry.due) {
          entry.due += entry.ms;
          entry.callback();
        }
      }
      if (this.now % frameMs === 0) {
        const due = [...this.frames];
        this.frames.clear();
        for (const entry of due) entry.callback(this.now);
      }
    }
  }
}

// The meters poll every 10 ms and draw on every frame; both follow the same rule.
const loops = [
  { name: "polling every 10 ms", perSecond: 100, start: (d: Visibility, s: Scheduler, work: () => void) => pollWhileVisible(work, 10, d, s) },
  { name: "drawing every frame", perSecond: 1000 / frameMs, start: (d: Visibility, s: Scheduler, work: () => void) => animateWhileVisible(work, d, s) },
];

describe.each(loops)("$name", ({ perSecond, start }) => {
  const setUp = (hidden: boolean) => {
    const page = new FakeDocument();
    page.hidden = hidden;
    const scheduler = new FakeScheduler();
    let calls = 0;
    const stop = start(page, scheduler, () => ++calls);
    const callsOver = (ms: number) => {
      const before = calls;
      scheduler.advance(ms);
      return calls - before;
    };
    return { page, scheduler, stop, callsOver };
  };

  it("stops while the page is hidden and resumes at its rate when it is shown", () => {
    const { page, scheduler, callsOver } = setUp(false);
    expect(callsOver(1000)).toBeCloseTo(perSecond, -1);

    page.set(true);
    expect(scheduler.scheduled).toBe(0);
    expect(callsOver(5000)).toBe(0);

    page.set(false);
    page.set(false);
    expect(callsOver(1000)).toBeCloseTo(perSecond, -1);
  });

  it("does nothing until a page that starts hidden is shown", () => {
    const { page, scheduler, callsOver } = setUp(true);
    expect(scheduler.scheduled).toBe(0);
    expect(callsOver(1000)).toBe(0);
    page.set(false);
    expect(callsOver(1000)).toBeCloseTo(perSecond, -1);
  });

  it("leaves nothing behind once stopped, whatever the page does next", () => {
    const { page, scheduler, stop, callsOver } = setUp(false);
    stop();
    expect(scheduler.scheduled).toBe(0);
    expect(page.listeners.size).toBe(0);
    page.set(true);
    page.set(false);
    expect(callsOver(1000)).toBe(0);
  });
});
