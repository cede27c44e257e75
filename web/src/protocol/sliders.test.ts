import { describe, expect, it } from "vitest";
import { formatValue, fromNormalised, toNormalised } from "./sliders";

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
