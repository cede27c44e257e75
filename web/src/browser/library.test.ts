import { describe, expect, it, vi } from "vitest";

// The bridge and the native calls stand in for a page whose connection drops and comes back.
const statusListeners: ((status: string) => void)[] = [];
const eventListeners = new Map<string, (payload: unknown) => void>();
let status = "connecting";
let served = { api: "", images: "", profiles: "", irs: "", catalogue: "" };

vi.mock("../protocol/bridge", () => ({
  getBridge: () => ({
    getStatus: () => status,
    onStatus: (listener: (status: string) => void) => statusListeners.push(listener),
  }),
}));

vi.mock("../protocol/native", async (importOriginal) => {
  const original = await importOriginal<typeof import("../protocol/native")>();
  return {
    ...original,
    getContentServers: async () => served,
    getCachedWebVessas: async () => [],
    onCachedWebVessaUpdated: () => () => {},
    onContentServersUpdated: (listener: (servers: unknown) => void) => {
      eventListeners.set("servers", listener as (payload: unknown) => void);
      return () => {};
    },
  };
});

const { contentServersStore, startLibrary } = await import("./library");

const connect = async (next: string) => {
  status = next;
  for (const listener of statusListeners) listener(next);
  await new Promise((resolve) => setTimeout(resolve, 0));
};

describe("the catalogue's addresses", () => {
  it("are read on every connection and follow every announced change", async () => {
    startLibrary();
    await connect("connected");
    expect(contentServersStore.get()?.api).toBe("");

    // Changed by another process's instance while this page was away: read again on reconnecting.
    served = { api: "http://a:1/api", images: "http://a:1/images", profiles: "http://a:1/profiles", irs: "http://a:1/irs", catalogue: "http://a:1" };
    await connect("disconnected");
    expect(contentServersStore.get()?.api).toBe("");
    await connect("connected");
    expect(contentServersStore.get()?.catalogue).toBe("http://a:1");

    const cleared = { api: "", images: "", profiles: "", irs: "", catalogue: "" };
    eventListeners.get("servers")?.(cleared);
    expect(contentServersStore.get()).toEqual(cleared);
  });
});
