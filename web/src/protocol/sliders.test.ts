import { describe, expect, it } from "vitest";
import type { ConnectionStatus, Init } from "./bridge";
import { formatValue, fromNormalised, SliderState, toNormalised, type SliderBridge } from "./sliders";

const gain = { start: -100, end: 12, skew: 3.5, interval: 0 };
const predelay = { start: 0, end: 500, skew: 1, interval: 0 };
const stepped = { start: 0, end: 10, skew: 1, interval: 0.5 };

describe("slider ranges", () => {
  it.each([
    ["linear mid-point", predelay, 250, 0.5],
    ["below the range clamps", predelay, -20, 0],
    ["above the range clamps", predelay, 900, 1],
    ["skewed start", gain, -100, 0],
    ["skewed end", gain, 12, 1],
  ])("%s", (_name, range, value, position) => {
    expect(toNormalised(value, range)).toBeCloseTo(position, 6);
  });

  it.each([0, 0.1, 0.37, 0.5, 0.9, 1])("a skewed range round-trips position %d", (position) => {
    expect(toNormalised(fromNormalised(position, gain), gain)).toBeCloseTo(position, 6);
  });

  it("snaps to the interval", () => {
    expect(fromNormalised(0.33, stepped)).toBe(3.5);
  });
});

describe("value text", () => {
  it.each([
    [50, "%", "50 %"],
    [12.34, "ms", "12 ms"],
    [-6.04, "dB", "-6.0 dB"],
    [-0.01, "dB", "0.0 dB"],
    [3, "", "3.0"],
  ])("%d %s is %s", (value, label, text) => {
    expect(formatValue(value, label)).toBe(text);
  });
});

/** A bridge whose connection the test drives, recording what the page sends. */
function fakeBridge(status: ConnectionStatus) {
  const sent: unknown[] = [];
  const statusListeners = new Set<(status: ConnectionStatus, init: Init | null) => void>();
  const eventListeners = new Map<string, (payload: unknown) => void>();
  const bridge: SliderBridge = {
    emit: (name, payload) => sent.push({ name, payload }),
    addEventListener: (name, listener) => {
      eventListeners.set(name, listener);
      return () => eventListeners.delete(name);
    },
    onStatus: (listener) => {
      statusListeners.add(listener);
      listener(status, null);
      return () => statusListeners.delete(listener);
    },
  };
  const setStatus = (next: ConnectionStatus) => {
    for (const listener of statusListeners) listener(next, null);
  };
  const receive = (name: string, payload: unknown) => eventListeners.get(name)?.(payload);
  return { bridge, sent, setStatus, receive };
}

describe("a slider's state across connections", () => {
  const initialUpdate = { name: "__juce__sliderpredelay_parameter", payload: { eventType: "requestInitialUpdate" } };

  it("asks for the state once when it connects and again after every reconnect", () => {
    const { bridge, sent, setStatus } = fakeBridge("connecting");
    new SliderState("predelay_parameter", bridge);
    expect(sent).toEqual([]);
    setStatus("connected");
    expect(sent).toEqual([initialUpdate]);
    setStatus("disconnected");
    setStatus("connecting");
    expect(sent).toEqual([initialUpdate]);
    setStatus("connected");
    expect(sent).toEqual([initialUpdate, initialUpdate]);
  });

  it("asks at once when the page is already connected, and shows the value the answer brings", () => {
    const { bridge, sent, receive } = fakeBridge("connected");
    const state = new SliderState("predelay_parameter", bridge);
    expect(sent).toEqual([initialUpdate]);
    receive("__juce__sliderpredelay_parameter", { eventType: "valueChanged", value: 120 });
    expect(state.getValue()).toBe(120);
  });
});
