import { useSyncExternalStore } from "react";
import { getBridge } from "../protocol/bridge";
import { damagedPreferencesToast } from "../preferences/preferenceRules";
import * as native from "../protocol/native";
import type { IrSelection, TargetFormat } from "../protocol/records";
import { showToast } from "../toasts/toasts";

// The native side's state as the views see it: read once with the getters whenever the page
// (re)connects, then replaced by the matching events.

export type NativeState = {
  loadingIr: IrSelection | null;
  currentIr: IrSelection | null;
  validTargetFormats: TargetFormat[];
  engineLoading: native.EngineLoading;
  player: native.PlayerState;
  blockSizes: native.BlockSizes;
  userPaths: string[];
  version: native.VersionData;
};

export const initialNativeState: NativeState = {
  loadingIr: null,
  currentIr: null,
  validTargetFormats: [],
  engineLoading: native.noEngineLoading,
  player: native.stoppedPlayer,
  blockSizes: native.noBlockSizes,
  userPaths: [],
  version: native.noVersionData,
};

let state = initialNativeState;
const listeners = new Set<() => void>();
let started = false;

function set<K extends keyof NativeState>(key: K, value: NativeState[K]): void {
  state = { ...state, [key]: value };
  for (const listener of listeners) listener();
}

/** Replaces one value, for answers that carry the new state (a removed folder, for instance). */
export function setNativeState<K extends keyof NativeState>(key: K, value: NativeState[K]): void {
  set(key, value);
}

function read<K extends keyof NativeState>(key: K, getter: () => Promise<NativeState[K]>): void {
  getter()
    .then((value) => set(key, value))
    .catch((error: unknown) => console.error(`Vessas: reading ${key} failed:`, error));
}

function readAll(): void {
  read("loadingIr", native.getLoadingIr);
  read("currentIr", native.getCurrentIr);
  read("validTargetFormats", native.getValidTargetFormats);
  read("engineLoading", native.getEngineLoading);
  read("player", native.getPlayerState);
  read("blockSizes", native.getBlockSizes);
  read("userPaths", async () => (await native.getPreferences()).userPaths);
  read("version", native.getVersionData);
}

/** Subscribes to the events and reads every value on each connection. Called once by the app. */
export function startNativeState(): void {
  if (started) return;
  started = true;
  native.onLoadingIrUpdated((value) => set("loadingIr", value));
  native.onCurrentIrUpdated((value) => set("currentIr", value));
  native.onValidTargetFormatsUpdated((value) => set("validTargetFormats", value));
  native.onEngineLoadingUpdated((value) => set("engineLoading", value));
  native.onPlayerUpdate((value) => set("player", value));
  native.onBlockSizeUpdate((value) => set("blockSizes", value));
  native.onPreferencesDamaged((movedTo) => {
    const toast = damagedPreferencesToast(movedTo);
    showToast(toast.title, toast.description, "error");
  });
  getBridge().onStatus((status) => {
    if (status === "connected") readAll();
  });
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function getNativeState(): NativeState {
  return state;
}

/** One value of the native state; the view re-renders when it changes. */
export function useNativeState<K extends keyof NativeState>(key: K): NativeState[K] {
  return useSyncExternalStore(subscribe, () => state[key]);
}
