import { describe, expect, it } from "vitest";
import {
  binToRow,
  frameCount,
  frequencyToBin,
  frequencyToHeight,
  heightToFrequency,
  intensity,
  mel,
  rowBins,
  timeAxisSeconds,
} from "./spectrogramRules";

describe("frequency scales", () => {
  it.each([
    [0, 0],
    [700, 2595 * Math.log10(2)],
    [1000, 999.9855],
    [20000, 3816.9],
  ])("%d Hz is %d mel", (frequency, m) => {
    expect(mel(frequency)).toBeCloseTo(m, 1);
  });

  it.each([
    ["linear", 20, 0],
    ["linear", 20000, 1],
    ["linear", 10010, 0.5],
    ["mel", 20, 0],
    ["mel", 20000, 1],
    ["mel", 1000, (mel(1000) - mel(20)) / (mel(20000) - mel(20))],
  ] as const)("%s: %d Hz at height %d", (scale, frequency, height) => {
    expect(frequencyToHeight(frequency, scale)).toBeCloseTo(height, 9);
    expect(heightToFrequency(height, scale)).toBeCloseTo(frequency, 6);
  });

  it("mel gives the low frequencies more room than linear", () => {
    expect(frequencyToHeight(1000, "mel")).toBeGreaterThan(0.2);
    expect(frequencyToHeight(1000, "linear")).toBeLessThan(0.05);
  });
});

describe("bins and pixels", () => {
  it.each([
    [1000, 48000, 1000 * 1024 / 48000],
    [24000, 48000, 512],
    [1000, 4000, 128],
    [1000, 0, 128],
  ])("%d Hz at %d Hz is bin %d (rate taken as at least 8000)", (frequency, rate, bin) => {
    expect(frequencyToBin(frequency, rate)).toBeCloseTo(bin, 9);
  });

  it.each([
    // bin, rows, scale, rate, row
    [0, 100, "linear", 48000, null],
    [1, 100, "linear", 48000, 99],
    [213, 100, "linear", 48000, 50],
    [426, 100, "linear", 48000, 0],
    [500, 100, "linear", 48000, null],
    [1, 100, "mel", 48000, 98],
    [213, 100, "mel", 48000, 19],
  ] as const)("bin %d of a %d-row %s picture at %d Hz is on row %s", (bin, rows, scale, rate, row) => {
    expect(binToRow(bin, rows, scale, rate)).toBe(row);
  });

  it("rows read bins from 20 kHz at the top down to 20 Hz, and none above the last bin", () => {
    const bins = rowBins(4, "linear", 48000);
    expect(Array.from(bins, (b) => Math.round(b))).toEqual([373, 267, 160, 54]);
    const low = rowBins(4, "linear", 22050);
    expect(low[0]).toBe(-1);
    expect(low[3]).toBeGreaterThan(0);
    for (const scale of ["linear", "mel"] as const) {
      const all = rowBins(256, scale, 48000);
      for (let row = 1; row < all.length; ++row) expect(all[row]).toBeLessThan(all[row - 1]!);
    }
  });
});

describe("frames and the time axis", () => {
  it.each([
    [0, 0],
    [511, 0],
    [513 * 512, 513],
    [2000 * 512, 1024],
  ])("%d bytes are %d frames", (bytes, frames) => {
    expect(frameCount(bytes)).toBe(frames);
  });

  it.each([
    [48000, 48000, 2.5],
    [44100, 0, 0.5],
    [0, 8000, 2.5],
  ])("at %d Hz with a base IR of %d samples the axis spans %d s", (rate, length, seconds) => {
    expect(timeAxisSeconds(rate, length)).toBeCloseTo(seconds, 12);
  });
});

describe("brightness", () => {
  it.each([
    [0, 1, 200, 0],
    [255, 1, 0, 1],
    [51, 1, 0, 0.2],
    [51, 2, 0, 0.4],
    [255, 5, 200, 1],
    [51, 1, 200, Math.log1p(40) / Math.log1p(200)],
    [10, 0, 200, 0],
  ])("byte %d, sensitivity %d, contrast %d is %d", (byte, sensitivity, contrast, expected) => {
    expect(intensity(byte, sensitivity, contrast)).toBeCloseTo(expected, 9);
  });
});
