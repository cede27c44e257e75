import { z } from "zod";
import { getBridge } from "./bridge";
import { parseJsonPayload } from "./payload";

// Typed native functions and events. Every answer is checked here, once, with the default the
// page falls back to.

export const EngineLoading = z.object({ irEngineLoading: z.boolean(), convolutionEngineLoading: z.boolean() });
export type EngineLoading = z.infer<typeof EngineLoading>;
export const noEngineLoading: EngineLoading = { irEngineLoading: false, convolutionEngineLoading: false };

export async function getEngineLoading(): Promise<EngineLoading> {
  const answer = await getBridge().call("get_engine_loading_native");
  return parseJsonPayload("get_engine_loading_native", answer, EngineLoading, noEngineLoading);
}

export function onEngineLoadingUpdated(listener: (loading: EngineLoading) => void): () => void {
  return getBridge().addEventListener("on_engine_loading_updated", (payload) =>
    listener(parseJsonPayload("on_engine_loading_updated", payload, EngineLoading, noEngineLoading)),
  );
}

/** Opens this page in the user's web browser, for hosts whose built-in browser misbehaves. */
export async function openPageInBrowser(): Promise<boolean> {
  const answer = await getBridge().call("open_page_in_browser_native");
  return typeof answer === "boolean" ? answer : false;
}
