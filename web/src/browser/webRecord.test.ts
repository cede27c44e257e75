import { describe, expect, it } from "vitest";
import { formToMetadata } from "./createVessa";
import { parseCatalogueAnswer, webRecordToHit } from "./webRecord";

const record = {
  vessaId: "v1",
  title: "Hall",
  description: "Big",
  attribution: "Ada",
  captureDate: "2024-02-01",
  spaceCategory: "hall",
  generationType: "REAL_WORLD",
  license: "CC0_1_0",
  tags: ["big", 7],
  versionNumber: 2,
  coverImageId: "cover",
  images: [{ imageId: "cover" }, { imageId: 3 }, {}],
  user: { id: "u1", name: "Ada" },
  extraKey: "dropped",
  irs: [
    { irId: "a", title: "A", description: "d", channelFormat: "STEREO", speakerPositions: "C" },
    { irId: "b", title: "B", channelFormat: "MONO", speakerPositions: "LR" },
    { irId: "c", title: "C", channelFormat: "FOA", speakerPositions: "CLR" },
    { irId: "d", channelFormat: "SURROUND", speakerPositions: "X" },
    { title: "no id" },
  ],
};

describe("a web record as a vessa", () => {
  it("keeps what the library records and the page's extra keys, and maps formats and positions", () => {
    const hit = webRecordToHit(record);
    expect(hit?.uploader).toEqual({ id: "u1", name: "Ada" });
    expect(hit?.vessa).toEqual({
      vessaType: "web",
      vessaId: "v1",
      title: "Hall",
      description: "Big",
      attribution: "Ada",
      captureDate: "2024-02-01",
      spaceCategory: "hall",
      generationType: "REAL_WORLD",
      license: "CC0_1_0",
      tags: ["big"],
      versionNumber: 2,
      coverImageId: "cover",
      images: [{ imageId: "cover", imagePath: "" }],
      irs: [
        { irId: "a", title: "A", description: "d", channelFormat: "stereo", positionMap: { centre: "centre.wav" }, relativePath: "impulse-responses/a" },
        { irId: "b", title: "B", channelFormat: "mono", positionMap: { left: "left.wav", right: "right.wav" }, relativePath: "impulse-responses/b" },
        {
          irId: "c",
          title: "C",
          channelFormat: "foa",
          positionMap: { centre: "centre.wav", left: "left.wav", right: "right.wav" },
          relativePath: "impulse-responses/c",
        },
        { irId: "d", relativePath: "impulse-responses/d" },
      ],
    });
  });

  it.each([
    ["empty title", { vessaId: "v", title: "" }, "No title?"],
    ["missing title", { vessaId: "v" }, "No title?"],
    ["title of another type", { vessaId: "v", title: 5 }, "No title?"],
  ])("%s reads as No title?", (_, theRecord, title) => {
    expect(webRecordToHit(theRecord)?.vessa.title).toBe(title);
  });

  it.each([["no id", { title: "x" }], ["not an object", "text"], ["null", null], ["empty id", { vessaId: "" }]])("%s is no vessa", (_, theRecord) => {
    expect(webRecordToHit(theRecord)).toBeNull();
  });
});

describe("a catalogue answer", () => {
  it.each([
    ["HTML", "<html>"],
    ["no data", { count: 3 }],
    ["data not a list", { data: {}, count: 0 }],
    ["negative count", { data: [], count: -1 }],
    ["huge count", { data: [], count: 1e300 }],
    ["fractional count", { data: [], count: 1.5 }],
  ])("%s is refused", (_, answer) => {
    expect(parseCatalogueAnswer(answer)).toBeNull();
  });

  it("skips records that are no vessa and never counts fewer than it lists", () => {
    const parsed = parseCatalogueAnswer({ data: [{ vessaId: "a", title: "A" }, 7, { vessaId: "b" }], count: 1 });
    expect(parsed?.hits.map((hit) => hit.vessa.vessaId)).toEqual(["a", "b"]);
    expect(parsed?.count).toBe(2);
  });
});

describe("the Create Vessa request", () => {
  it("sends the chosen files of the chosen positions only", () => {
    const metadata = formToMetadata({
      title: "Mine",
      description: "",
      path: "/p",
      irs: [
        { key: 1, title: "Near", description: "close", channelFormat: "stereo", speakerPositions: "LR", paths: { centre: "/a.wav", left: "/l.wav", right: "/r.wav" } },
        { key: 2, title: "Far", description: "", channelFormat: "mono", speakerPositions: "C", paths: {} },
      ],
    });
    expect(metadata).toEqual({
      vessaType: "user",
      title: "Mine",
      images: [],
      irs: [
        { title: "Near", description: "close", channelFormat: "stereo", positionMap: { left: "/l.wav", right: "/r.wav" }, relativePath: "" },
        { title: "Far", channelFormat: "mono", positionMap: {}, relativePath: "" },
      ],
    });
  });
});
