import { useEffect } from "react";
import { Store, useStore } from "../app/store";
import { getBridge } from "../protocol/bridge";
import * as native from "../protocol/native";
import type { VessaMetadata } from "../protocol/records";
import { catalogueOrigin } from "./catalogue";

// What the Browser tab needs from the native side beyond the shared state: the content servers'
// addresses and the downloaded web vessas. The servers are read on every connection (a page that
// was away may have missed a change) and follow every change the native side announces.

export const contentServersStore = new Store<native.ContentServers | null>(null);
export const cachedWebVessasStore = new Store<VessaMetadata[]>([]);

let started = false;

function refreshCached(): void {
  native
    .getCachedWebVessas()
    .then((vessas) => cachedWebVessasStore.set(vessas))
    .catch((error: unknown) => console.error("Vessas: reading the downloaded vessas failed:", error));
}

function readServers(): void {
  native
    .getContentServers()
    .then((servers) => contentServersStore.set(servers))
    .catch((error: unknown) => {
      console.error("Vessas: reading the content servers failed:", error);
      contentServersStore.set(native.noContentServers);
    });
}

/** Starts following the servers and the cache; the app calls it once, views may call it again. */
export function startLibrary(): void {
  if (started) return;
  started = true;
  native.onCachedWebVessaUpdated((vessa) =>
    cachedWebVessasStore.update((vessas) => [...vessas.filter((other) => !sameWebVessa(other, vessa)), vessa]),
  );
  native.onContentServersUpdated((servers) => contentServersStore.set(servers));
  getBridge().onStatus((status) => {
    if (status === "connected") readServers();
  });
  if (getBridge().getStatus() === "connected") readServers();
}

/** Starts listening once and re-reads the downloaded vessas whenever a view showing them mounts. */
export function useLibrary(): { servers: native.ContentServers | null; cached: VessaMetadata[] } {
  useEffect(() => {
    startLibrary();
    refreshCached();
  }, []);
  return { servers: useStore(contentServersStore), cached: useStore(cachedWebVessasStore) };
}

/** The origin of the catalogue in force, "" when none is. */
export function currentOrigin(servers: native.ContentServers | null): string {
  return servers ? catalogueOrigin(servers.api) : "";
}

/** The same web vessa: the same id from the same catalogue (or both of unknown origin). */
export function sameWebVessa(a: VessaMetadata, b: VessaMetadata): boolean {
  return a.vessaId === b.vessaId && (a.origin ?? "") === (b.origin ?? "");
}

export function cachedRecord(cached: readonly VessaMetadata[], vessa: VessaMetadata): VessaMetadata | undefined {
  return vessa.vessaType === "web" && vessa.vessaId !== undefined ? cached.find((other) => sameWebVessa(other, vessa)) : undefined;
}
