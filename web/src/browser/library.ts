import { useEffect } from "react";
import { Store, useStore } from "../app/store";
import * as native from "../protocol/native";
import type { VessaMetadata } from "../protocol/records";

// What the Browser tab needs from the native side beyond the shared state: the content servers'
// addresses and the downloaded web vessas, kept up to date by the caching event.

export const contentServersStore = new Store<native.ContentServers | null>(null);
export const cachedWebVessasStore = new Store<VessaMetadata[]>([]);

let started = false;

function refreshCached(): void {
  native
    .getCachedWebVessas()
    .then((vessas) => cachedWebVessasStore.set(vessas))
    .catch((error: unknown) => console.error("Vessas: reading the downloaded vessas failed:", error));
}

function start(): void {
  if (started) return;
  started = true;
  native.onCachedWebVessaUpdated((vessa) =>
    cachedWebVessasStore.update((vessas) => [...vessas.filter((other) => other.vessaId !== vessa.vessaId), vessa]),
  );
  native
    .getContentServers()
    .then((servers) => contentServersStore.set(servers))
    .catch((error: unknown) => {
      console.error("Vessas: reading the content servers failed:", error);
      contentServersStore.set(native.noContentServers);
    });
}

/** Starts listening once and re-reads the downloaded vessas whenever a view showing them mounts. */
export function useLibrary(): { servers: native.ContentServers | null; cached: VessaMetadata[] } {
  useEffect(() => {
    start();
    refreshCached();
  }, []);
  return { servers: useStore(contentServersStore), cached: useStore(cachedWebVessasStore) };
}

export function cachedRecord(cached: readonly VessaMetadata[], vessa: VessaMetadata): VessaMetadata | undefined {
  return vessa.vessaType === "web" && vessa.vessaId !== undefined ? cached.find((other) => other.vessaId === vessa.vessaId) : undefined;
}
