import { describe, expect, it } from "vitest";
import { formatValue } from "../protocol/sliders";
import { gradientColours, stringHash, vessaGradient } from "./gradient";
import { dragPosition, keyInterval, knobAngle, valueAfterDrag, valueAfterKey } from "./knobRules";

const predelay = { start: 0, end: 500, skew: 1, interval: 0 };
const bass = { start: -6, end: 6, skew: 1, interval: 0 };
const gain = { start: -100, end: 10, skew: Math.log(0.5) / Math.log(94 / 110), interval: 0 };
const stepped = { start: 0, end: 10, skew: 1, interval: 0.5 };

describe("knob value text", () => {
  it.each([
    [50, "%", "50 %"],
    [49.5, "%", "50 %"],
    [250.4, "ms", "250 ms"],
    [-6.04, "dB", "-6.0 dB"],
    [-0.04, "dB", "0.0 dB"],
    [10, "dB", "10.0 dB"],
    [-100, "dB", "-100.0 dB"],
  ])("%d %s reads %s", (value, label, text) => {
    expect(formatValue(value, label)).toBe(text);
  });
});

describe("knob keys", () => {
  it.each([
    ["continuous: 1 % of the range", predelay, 100, "ArrowUp", false, 105],
    ["continuous: shift is 10 %", predelay, 100, "ArrowRight", true, 150],
    ["down", predelay, 100, "ArrowDown", false, 95],
    ["left with shift", predelay, 100, "ArrowLeft", true, 50],
    ["clamped at the end", predelay, 498, "ArrowUp", false, 500],
    ["clamped at the start", bass, -5.95, "ArrowDown", true, -6],
    ["bass by 0.12 dB", bass, 0, "ArrowUp", false, 0.12],
    ["gain steps in dB, not in position", gain, -6, "ArrowUp", false, -4.9],
    ["page up is ten steps", bass, 0, "PageUp", false, 1.2],
    ["home", gain, 0, "Home", false, -100],
    ["end", gain, 0, "End", false, 10],
    ["an interval steps by itself", stepped, 3, "ArrowUp", false, 3.5],
    ["ten intervals with shift, snapped", stepped, 3.2, "ArrowDown", true, -0],
  ])("%s", (_what, range, value, key, shift, expected) => {
    expect(valueAfterKey(value, range, key, shift)).toBeCloseTo(expected, 9);
  });

  it("ignores other keys and never gives a step of 0", () => {
    expect(valueAfterKey(10, predelay, "a", false)).toBeNull();
    expect(valueAfterKey(10, predelay, "Enter", true)).toBeNull();
    for (const range of [predelay, bass, gain, stepped]) expect(keyInterval(range)).toBeGreaterThan(0);
  });

  it("a hundred presses cross a continuous range exactly", () => {
    let value = bass.start;
    for (let i = 0; i < 100; ++i) value = valueAfterKey(value, bass, "ArrowUp", false)!;
    expect(value).toBe(bass.end);
  });
});

describe("knob drags", () => {
  it.each([
    [0.5, 0, 0, 0.5],
    [0.5, 10, 0, 0.56],
    [0.5, 0, -10, 0.56],
    [0.5, 10, 10, 0.5],
    [0.2, -100, 0, 0],
    [0.9, 0, -100, 1],
  ])("from %d, dx %d dy %d gives %d", (start, dx, dy, position) => {
    expect(dragPosition(start, dx, dy)).toBeCloseTo(position, 12);
  });

  it("moves a skewed gain in position, so -6 dB dragged up 1/0.006 px reaches the top", () => {
    expect(valueAfterDrag(-6, gain, 0, -0.5 / 0.006)).toBeCloseTo(10, 4);
    expect(valueAfterDrag(-6, gain, -0.5 / 0.006, 0)).toBeCloseTo(-100, 4);
  });

  it.each([
    [0, -135],
    [0.5, 0],
    [1, 135],
    [2, 135],
  ])("position %d points at %d degrees", (position, angle) => {
    expect(knobAngle(position)).toBe(angle);
  });
});

describe("the gradient of a vessa without a cover", () => {
  it.each([
    ["a", 97],
    ["", 0],
    ["Demo Hall", 1554351018],
    ["polygenelubricants", 2147483648],
  ])("hash of %j is %d", (text, hash) => {
    expect(stringHash(text)).toBe(hash);
  });

  it.each([
    ["a", "", 10, ["#b6ba40", "#c87654", "#000000", "#000000"]],
    ["Demo Hall", "Hall of Mirrors 2", 2, ["#f5854b", "#405017", "#1d0a7e", "#281543"]],
    ["polygenelubricants", "a", 20, ["#f12000", "#fdf884", "#8fd198", "#ffa38f"]],
    ["a", "a", 7, ["#b6ba40", "#8c533b", "#8fd198", "#b37264"]],
  ])("%j / %j with %d IRs", (title, description, irs, colours) => {
    expect(gradientColours(title, description, irs)).toEqual(colours);
  });

  it("is a 135 degree gradient of the four, and an absent description counts as empty", () => {
    expect(vessaGradient("a", undefined, 10)).toBe("linear-gradient(135deg, #b6ba40, #c87654, #000000, #000000)");
  });
});
