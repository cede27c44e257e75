import { afterEach, describe, expect, it, vi } from "vitest";
import { checkText, failureText, searchCatalogue, type CatalogueResult } from "./catalogue";

afterEach(() => vi.unstubAllGlobals());

describe("a search of the catalogue", () => {
  it("asks with the page, size, encoded text and the JSON headers", async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify({ data: [{ vessaId: "a", title: "A" }], count: 1 })));
    vi.stubGlobal("fetch", fetch);
    const result = await searchCatalogue("http://c/api", 2, 15, "big hall&x", new AbortController().signal);
    expect(result).toMatchObject({ kind: "hits", count: 1 });
    if (result.kind === "hits") expect(result.hits[0]?.vessa.origin).toBe("http://c");
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://c/api/vessas?page=2&pageSize=15&search=big%20hall%26x");
    expect(init.headers).toEqual({ Accept: "application/json, text/plain, */*", "Content-Type": "application/json; charset=utf-8" });
    // Always asked again, so a catalogue that went away shows at once.
    expect(init.cache).toBe("no-cache");
  });

  it.each([
    ["an HTML page", () => new Response("<html>down for maintenance</html>"), "It answered, but not as a vessa catalogue."],
    ["the wrong shape", () => new Response(JSON.stringify({ items: [] })), "It answered, but not as a vessa catalogue."],
    ["a server error", () => new Response("", { status: 502 }), "It answered with HTTP status 502."],
    ["no connection", () => Promise.reject(new TypeError("Failed to fetch")), "Could not connect to it."],
  ])("%s fails saying why", async (_, answer, text) => {
    vi.stubGlobal("fetch", vi.fn(async () => answer()));
    const result = await searchCatalogue("http://c/api", 1, 10, "", new AbortController().signal);
    expect(result.kind).toBe("unreachable");
    if (result.kind === "unreachable") expect(failureText(result)).toBe(text);
  });

  it("tells a catalogue that never answers from one that cannot be reached", async () => {
    const hanging = (_: string, init: RequestInit) =>
      new Promise<Response>((_resolve, reject) => init.signal?.addEventListener("abort", () => reject(init.signal?.reason)));
    vi.stubGlobal("fetch", vi.fn(hanging));
    const result = await searchCatalogue("http://c/api", 1, 10, "", new AbortController().signal, 50);
    expect(result).toEqual({ kind: "unreachable", reason: "timeout", seconds: 0 });
  });

  it("is unreachable without a server address", async () => {
    expect((await searchCatalogue("", 1, 10, "", new AbortController().signal)).kind).toBe("unreachable");
  });
});

describe("the Preferences check", () => {
  it.each<[CatalogueResult, string]>([
    [{ kind: "hits", hits: [], count: 3 }, "Reached the catalogue at http://a:1: it offers 3 vessas."],
    [{ kind: "hits", hits: [], count: 1 }, "Reached the catalogue at http://a:1: it offers 1 vessa."],
    [{ kind: "unreachable", reason: "timeout", seconds: 10 }, "Could not use http://a:1. It did not answer within 10 seconds."],
  ])("reports %j in words", (result, text) => {
    expect(checkText("http://a:1", result)).toBe(text);
  });
});
