import { Store } from "../app/store";
import type { VessaMetadata } from "../protocol/records";
import type { Uploader } from "./webRecord";

export type Entry =
  | { kind: "home" }
  | { kind: "user" }
  | { kind: "createVessa" }
  | { kind: "vessa"; vessa: VessaMetadata; uploader: Uploader | null };

export type History = { entries: Entry[]; index: number };

export const startHistory: History = { entries: [{ kind: "home" }], index: 0 };

/** Goes to a new entry; whatever lay ahead of the current one is dropped. */
export function push(history: History, entry: Entry): History {
  return { entries: [...history.entries.slice(0, history.index + 1), entry], index: history.index + 1 };
}

export function back(history: History): History {
  return history.index > 0 ? { ...history, index: history.index - 1 } : history;
}

export function forward(history: History): History {
  return history.index < history.entries.length - 1 ? { ...history, index: history.index + 1 } : history;
}

export function current(history: History): Entry {
  return history.entries[history.index] ?? { kind: "home" };
}

/** Kept while the page lives, so the tab comes back where the user left it. */
export const historyStore = new Store<History>(startHistory);

export const go = (entry: Entry) => historyStore.update((history) => push(history, entry));
export const goBack = () => historyStore.update(back);
export const goForward = () => historyStore.update(forward);
