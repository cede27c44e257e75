import { describe, expect, it } from "vitest";
import { advanceMeter, approach, decibelHeight, levelHeight, restingMeter, scaleMarksDb } from "./meterRules";

describe("ballistics", () => {
  it.each([
    // current, target, k, elapsed ms, expected
    [0, 1, 2, 16, 16 / 18],
    [0, 1, 2, 2, 0.5],
    [1, 0, 200, 200, 0.5],
    [1, 0, 200, 20, 1 - 1 / 11],
    [0.5, 0.5, 2, 16, 0.5],
    [0.3, 0.9, 2, 0, 0.3],
  ])("from %d toward %d with k %d after %d ms is %d", (current, target, k, elapsed, expected) => {
    expect(approach(current, target, k, elapsed)).toBeCloseTo(expected, 12);
  });

  it("rises fast and falls slowly", () => {
    const up = advanceMeter(restingMeter, 1, 0, 16);
    expect(up.bar).toBeCloseTo(16 / 18, 12);
    const down = advanceMeter({ ...up, bar: 1 }, 0, 16, 16);
    expect(down.bar).toBeCloseTo(1 - 1 / (200 / 16 + 1), 12);
  });

  it("holds the peak marker for 2000 ms after its last rise, then lets it fall with k 400", () => {
    let meter = advanceMeter(restingMeter, 0.8, 1000, 10);
    for (let t = 1010; t <= 1100; t += 10) meter = advanceMeter(meter, 0.8, t, 10);
    const top = meter.marker;
    expect(meter.lastRiseMs).toBe(1100);
    meter = advanceMeter(meter, 0, 3090, 10);
    expect(meter.marker).toBe(top);
    meter = advanceMeter(meter, 0, 3100, 10);
    expect(meter.marker).toBeCloseTo(top - top / (400 / 10 + 1), 12);
    expect(meter.bar).toBeLessThan(top);
  });

  it("treats a missing or broken peak as silence", () => {
    expect(advanceMeter({ bar: 0.5, marker: 0.5, lastRiseMs: -1e9 }, Number.NaN, 0, 200).bar).toBeCloseTo(0.25, 12);
  });
});

describe("scale", () => {
  it.each([
    [0, 1],
    [-6, Math.log10(1 + 9 * Math.pow(10, -6 / 20))],
    [-20, Math.log10(1.9)],
    [-60, Math.log10(1 + 9e-3)],
    [-200, Math.log10(1 + 9e-10)],
  ])("%d dB sits at %d of the height", (db, height) => {
    expect(decibelHeight(db)).toBeCloseTo(height, 12);
  });

  it("has the eight marks from 0 to -60 dB, each lower than the one before", () => {
    expect(scaleMarksDb).toEqual([0, -3, -6, -9, -12, -18, -30, -60]);
    const heights = scaleMarksDb.map(decibelHeight);
    for (let i = 1; i < heights.length; ++i) expect(heights[i]).toBeLessThan(heights[i - 1]!);
  });

  it.each([
    [0, 0],
    [-1, 0],
    [1, 1],
    [4, 1],
    [Number.NaN, 0],
  ])("a level of %d is drawn at %d (clipped to the meter)", (level, height) => {
    expect(levelHeight(level)).toBe(height);
  });
});
