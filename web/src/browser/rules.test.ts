import { describe, expect, it } from "vitest";
import type { IrMetadata, TargetFormat, VessaMetadata } from "../protocol/records";
import { back, current, forward, push, startHistory } from "./history";
import { defaultSelection, formatsFor, mergeLocalVessas, otherCatalogueLabel, pageItems, positionsLabel, searchLocally } from "./rules";

const ir = (title: string, channelFormat: IrMetadata["channelFormat"], positions: IrMetadata["positionMap"]): IrMetadata => ({
  title,
  relativePath: `impulse_responses/${title}`,
  ...(channelFormat ? { channelFormat } : {}),
  ...(positions ? { positionMap: positions } : {}),
});

const vessa = (title: string, extra: Partial<VessaMetadata> = {}): VessaMetadata => ({
  vessaType: "user",
  title,
  images: [],
  irs: [],
  ...extra,
});

describe("pagination", () => {
  it.each([
    [1, 1, [1]],
    [2, 5, [1, 2, 3, 4, 5]],
    [1, 10, [1, 2, "ellipsis", 10]],
    [3, 10, [1, 2, 3, 4, "ellipsis", 10]],
    [4, 10, [1, "ellipsis", 3, 4, 5, "ellipsis", 10]],
    [8, 10, [1, "ellipsis", 7, 8, 9, 10]],
    [10, 10, [1, "ellipsis", 9, 10]],
    [1, 6, [1, 2, "ellipsis", 6]],
  ] as const)("page %i of %i", (page, total, expected) => {
    expect(pageItems(page, total)).toEqual(expected);
  });
});

describe("target formats an IR supports", () => {
  const all: TargetFormat[] = ["mono", "stereo", "trueStereo", "foa", "quadraphonic"];
  it.each([
    ["stereo, centre only", ir("a", "stereo", { centre: "c.wav" }), ["mono", "stereo"]],
    ["stereo, left and right", ir("a", "stereo", { left: "l.wav", right: "r.wav" }), ["mono", "stereo", "trueStereo"]],
    ["stereo, left only", ir("a", "stereo", { left: "l.wav" }), ["mono", "stereo"]],
    ["mono", ir("a", "mono", { centre: "c.wav" }), ["mono", "stereo", "foa", "quadraphonic"]],
    ["foa", ir("a", "foa", { centre: "c.wav" }), ["mono", "foa", "quadraphonic"]],
    ["quadraphonic", ir("a", "quadraphonic", { centre: "c.wav" }), ["mono", "foa", "quadraphonic"]],
    ["no channel format", ir("a", undefined, { centre: "c.wav" }), []],
  ] as const)("%s", (_, theIr, expected) => {
    expect(formatsFor(theIr, all)).toEqual(expected);
  });

  it("keeps the native side's order", () => {
    expect(formatsFor(ir("a", "stereo", { left: "l", right: "r" }), ["trueStereo", "stereo"])).toEqual(["trueStereo", "stereo"]);
  });
});

describe("a card's default selection", () => {
  const centre = ir("Centre", "stereo", { centre: "c.wav" });
  const pair = ir("Pair", "stereo", { left: "l.wav", right: "r.wav" });
  const foa = ir("Foa", "foa", { centre: "c.wav" });
  it.each([
    ["the first IR in the first valid format", [centre, pair], ["trueStereo", "stereo"], "Centre", "stereo"],
    ["skips IRs with no valid format", [foa, pair], ["trueStereo", "stereo"], "Pair", "trueStereo"],
    ["none when nothing fits", [foa], ["trueStereo", "stereo"], null, null],
    ["none before the formats are known", [centre], [], null, null],
  ] as const)("%s", (_, irs, valid, title, format) => {
    const selection = defaultSelection(vessa("V", { irs: [...irs] }), valid);
    expect(selection?.ir.title ?? null).toBe(title);
    expect(selection?.targetFormat ?? null).toBe(format);
  });
});

describe("the User page's list", () => {
  it("lists each vessa once, by title, and finds titles ignoring case", () => {
    const user = [vessa("Room"), vessa("hall", { vessaId: "w1", vessaType: "web" }), vessa("Attic")];
    const cached = [
      vessa("Hall", { vessaId: "w1", vessaType: "web" }), // the same web vessa, also in a user folder
      vessa("Room"), // same title, no id
      vessa("Room", { vessaId: "w2", vessaType: "web" }), // same title, but an id of its own
      vessa("Cellar", { vessaId: "w3", vessaType: "web" }),
    ];
    const merged = mergeLocalVessas(user, cached);
    expect(merged.map((v) => [v.title, v.vessaId ?? ""])).toEqual([
      ["Attic", ""],
      ["Cellar", "w3"],
      ["hall", "w1"],
      ["Room", ""],
      ["Room", "w2"],
    ]);
    expect(searchLocally(merged, "ROO", 1, 10).count).toBe(2);
    expect(searchLocally(merged, "", 2, 2)).toEqual({ hits: [merged[2], merged[3]], count: 5 });
  });
});

describe("IR positions", () => {
  it.each([
    [{ centre: "c" }, "C"],
    [{ left: "l", right: "r" }, "LR"],
    [{ centre: "c", left: "l", right: "r" }, "LCR"],
    [{ left: "l" }, "UNKNOWN"],
    [undefined, "UNKNOWN"],
  ] as const)("%j → %s", (positions, label) => {
    expect(positionsLabel(ir("a", "stereo", positions))).toBe(label);
  });
});

describe("the browser's history", () => {
  it("goes back and forward, and a new entry drops what lay ahead", () => {
    let history = push(push(startHistory, { kind: "user" }), { kind: "createVessa" });
    history = back(back(history));
    expect(current(history).kind).toBe("home");
    expect(back(history)).toBe(history);
    history = forward(history);
    expect(current(history).kind).toBe("user");
    history = push(back(history), { kind: "createVessa" });
    expect(history.entries.map((entry) => entry.kind)).toEqual(["home", "createVessa"]);
    expect(forward(history)).toBe(history);
  });
});

describe("downloaded vessas of several catalogues", () => {
  const studio = "http://192.168.1.20:8080";
  const web = (title: string, origin?: string) => vessa(title, { vessaId: "hall", vessaType: "web", ...(origin ? { origin } : {}) });

  it("keeps one id from two catalogues apart, and from the same catalogue once", () => {
    const merged = mergeLocalVessas([], [web("Studio Hall", studio), web("Public Hall", "https://public.example"), web("Old Hall"), web("Again", studio)]);
    expect(merged.map((v) => v.title)).toEqual(["Old Hall", "Public Hall", "Studio Hall"]);
  });

  it.each([
    [web("A", studio), studio, ""],
    [web("A", studio), "https://public.example", "From 192.168.1.20:8080"],
    [web("A", studio), "", "From 192.168.1.20:8080"],
    [web("A"), studio, "From an earlier catalogue"],
    [vessa("Mine"), studio, ""],
  ])("%j with %j in force is labelled %j", (theVessa, inForce, label) => {
    expect(otherCatalogueLabel(theVessa, inForce)).toBe(label);
  });
});
