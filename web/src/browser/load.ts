import { loadIr } from "../protocol/native";
import type { IrSelection } from "../protocol/records";
import { showToast } from "../toasts/toasts";

/** Loads an IR from a card or a table and tells the user how it went. */
export function loadSelection(selection: IrSelection): void {
  const title = selection.ir.title ?? "";
  loadIr(selection)
    .then((loaded) => (loaded ? showToast("Ir loaded", title, "success") : showToast("Failed to load ir", title, "error")))
    .catch((error: unknown) => {
      console.error("Vessas: loading an IR failed:", error);
      showToast("Failed to load ir", title, "error");
    });
}
