import { Store } from "../app/store";

export type ToastKind = "success" | "error" | "info";
export type Toast = { id: number; title: string; description: string; kind: ToastKind };

export const toastStore = new Store<Toast[]>([]);
let nextId = 1;

const visibleMs = 5000;

/** Shows a notification in the page's stack; it goes away by itself after a few seconds. */
export function showToast(title: string, description = "", kind: ToastKind = "info"): number {
  const id = nextId++;
  toastStore.update((toasts) => [...toasts.slice(-4), { id, title, description, kind }]);
  setTimeout(() => dismissToast(id), visibleMs);
  return id;
}

export function dismissToast(id: number): void {
  toastStore.update((toasts) => (toasts.some((toast) => toast.id === id) ? toasts.filter((toast) => toast.id !== id) : toasts));
}
