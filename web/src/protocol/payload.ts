import { z } from "zod";

/** Reads a native answer that carries compact JSON text, checked against its shape; a mismatch is
    logged and replaced by the given default, so a view never sees a malformed value. */
export function parseJsonPayload<T>(what: string, payload: unknown, schema: z.ZodType<T>, fallback: T): T {
  let value: unknown = payload;
  if (typeof payload === "string") {
    try {
      value = JSON.parse(payload);
    } catch {
      console.error(`Vessas: ${what} is not JSON`, payload);
      return fallback;
    }
  }
  const checked = schema.safeParse(value);
  if (!checked.success) {
    console.error(`Vessas: ${what} has an unexpected shape`, checked.error.issues);
    return fallback;
  }
  return checked.data;
}
