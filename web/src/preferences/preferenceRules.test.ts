import { describe, expect, it } from "vitest";
import { blockSizeOptions, catalogueAddressOrigin, catalogueInUseText, damagedPreferencesToast, versionText } from "./preferenceRules";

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

describe("catalogue address", () => {
  it.each([
    ["http://192.168.1.20:8080", "http://192.168.1.20:8080"],
    ["  HTTPS://Vessas.Example.org/ ", "https://vessas.example.org"],
    ["http://studio.local:80", "http://studio.local"],
    ["http://[::1]:9000", "http://[::1]:9000"],
    ["", null],
    ["studio.local:8080", null],
    ["ftp://studio.local", null],
    ["http://studio.local/api", null],
    ["http://studio.local/?x", null],
    ["http://studio.local#top", null],
    ["http://user@studio.local", null],
    ["http://", null],
  ])("%j names %j", (text, origin) => {
    expect(catalogueAddressOrigin(text)).toBe(origin);
  });

  it.each([
    [null, "", ""],
    [{ api: "", catalogue: "" }, "", "No catalogue set."],
    [{ api: "http://a:1/api", catalogue: "http://a:1" }, "http://a:1", "In use: http://a:1"],
    [{ api: "https://p.example/api", catalogue: "" }, "https://p.example", "No address set; this build's own catalogue is in use: https://p.example"],
  ])("servers %j read as %j", (servers, origin, text) => {
    expect(catalogueInUseText(servers, origin)).toBe(text);
  });
});
