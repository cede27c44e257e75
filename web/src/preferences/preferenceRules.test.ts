import { describe, expect, it } from "vitest";
import { blockSizeOptions, damagedPreferencesToast, versionText } from "./preferenceRules";

describe("block-size menu", () => {
  it.each([
    [1536, [32, 64, 128, 256, 512, 1024, 1536]],
    [512, [32, 64, 128, 256, 512]],
    [100, [32, 64, 100]],
    [32, [32]],
    [20, [20]],
    [0, []],
    [-5, []],
    [Number.NaN, []],
  ])("a maximum of %d offers %j", (maximum, sizes) => {
    expect(blockSizeOptions(maximum)).toEqual(sizes);
  });
});

describe("plugin version", () => {
  it.each([
    ["v1.0.5", "4615735", "RELEASE", "v1.0.5 (4615735)"],
    ["v1.0.5", "4615735", "DEBUG", "DEBUG v1.0.5 (4615735)"],
    ["", "", "", ""],
  ])("%s %s %s reads %j", (versionNumber, gitCommitHash, buildType, text) => {
    expect(versionText({ versionNumber, gitCommitHash, buildType })).toBe(text);
  });
});

describe("damaged preferences", () => {
  it("the toast names where the damaged file was kept", () => {
    const path = "/home/u/.config/vessas/preferences.damaged-20261214-104906.json";
    const toast = damagedPreferencesToast(path);
    expect(toast.title).toBe("Preferences could not be read");
    expect(toast.description).toContain(path);
  });
});
