import { describe, expect, it } from "vitest";
import { cachedWebVessaImageUrl, originCacheKey } from "./resources";

describe("cached images of each catalogue", () => {
  // The same folder names as the native cache's (CatalogueAddress::GetCacheKey).
  it.each([
    ["http://192.168.1.20:8080", "http_192.168.1.20_8080"],
    ["https://vessas.example.org", "https_vessas.example.org"],
    ["http://Studio.local:80", "http_studio.local"],
    ["http://[::1]:9000", "http_---1-_9000"],
    [undefined, ""],
    ["", ""],
    ["file:///etc", ""],
    ["not an address", ""],
  ])("%j is filed under %j", (origin, key) => {
    expect(originCacheKey(origin)).toBe(key);
  });

  it("asks for an image below its catalogue's folder, or the old layout without one", () => {
    const base = "http://127.0.0.1:4000/token/";
    expect(cachedWebVessaImageUrl("hall one", "cover", "http://a:1", base)).toBe("http://127.0.0.1:4000/token/web_vessa_image/http_a_1/hall%20one/cover");
    expect(cachedWebVessaImageUrl("hall one", "cover", undefined, base)).toBe("http://127.0.0.1:4000/token/web_vessa_image/hall%20one/cover");
  });
});
