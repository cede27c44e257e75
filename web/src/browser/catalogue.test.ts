import { afterEach, describe, expect, it, vi } from "vitest";
import { searchCatalogue } from "./catalogue";

afterEach(() => vi.unstubAllGlobals());

describe("a search of the catalogue", () => {
  it("asks with the page, size, encoded text and the JSON headers", async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify({ data: [{ vessaId: "a", title: "A" }], count: 1 })));
    vi.stubGlobal("fetch", fetch);
    const result = await searchCatalogue("http://c/api", 2, 15, "big hall&x", new AbortController().signal);
    expect(result).toMatchObject({ kind: "hits", count: 1 });
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://c/api/vessas?page=2&pageSize=15&search=big%20hall%26x");
    expect(init.headers).toEqual({ Accept: "application/json, text/plain, */*", "Content-Type": "application/json; charset=utf-8" });
    // Always asked again, so a catalogue that went away shows at once.
    expect(init.cache).toBe("no-cache");
  });

  it.each([
    ["an HTML page", () => new Response("<html>down for maintenance</html>"), "hits"],
    ["the wrong shape", () => new Response(JSON.stringify({ items: [] })), "hits"],
    ["a server error", () => new Response("", { status: 502 }), "unreachable"],
    ["no connection", () => Promise.reject(new TypeError("Failed to fetch")), "unreachable"],
  ])("%s is shown as %s", async (_, answer, kind) => {
    vi.stubGlobal("fetch", vi.fn(async () => answer()));
    const result = await searchCatalogue("http://c/api", 1, 10, "", new AbortController().signal);
    expect(result.kind).toBe(kind);
    if (result.kind === "hits") expect(result.hits).toEqual([]);
  });

  it("is unreachable without a server address", async () => {
    expect((await searchCatalogue("", 1, 10, "", new AbortController().signal)).kind).toBe("unreachable");
  });
});
