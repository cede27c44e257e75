import { parseCatalogueAnswer, type Hit } from "./webRecord";

export const catalogueTimeoutMs = 40_000;
/** The Preferences check waits less: the user is watching it. */
export const checkTimeoutMs = 10_000;

/** Why a catalogue could not be read. */
export type CatalogueFailure =
  | { reason: "connect" }
  | { reason: "timeout"; seconds: number }
  | { reason: "status"; status: number }
  | { reason: "notCatalogue" };

export type CatalogueResult = { kind: "hits"; hits: Hit[]; count: number } | ({ kind: "unreachable" } & CatalogueFailure);

/** The origin of a catalogue's api address ("http://host:port/api" → "http://host:port"); "" when it is not one. */
export function catalogueOrigin(apiBase: string): string {
  try {
    const url = new URL(apiBase);
    return url.protocol === "http:" || url.protocol === "https:" ? url.origin : "";
  } catch {
    return "";
  }
}

/** One page of the content server's search. Every failure says why. */
export async function searchCatalogue(
  apiBase: string,
  page: number,
  pageSize: number,
  search: string,
  signal: AbortSignal,
  timeoutMs: number = catalogueTimeoutMs,
): Promise<CatalogueResult> {
  const origin = catalogueOrigin(apiBase);
  if (!origin) return { kind: "unreachable", reason: "connect" };
  const url = `${apiBase}/vessas?page=${page}&pageSize=${pageSize}&search=${encodeURIComponent(search)}`;
  const timeout = AbortSignal.timeout(timeoutMs);
  let answer: unknown;

  try {
    const response = await fetch(url, {
      // The catalogue lets caches keep a search for a few seconds; the page asks each time (a 304
      // when nothing changed), so that a catalogue that went away shows at once.
      cache: "no-cache",
      headers: { Accept: "application/json, text/plain, */*", "Content-Type": "application/json; charset=utf-8" },
      signal: AbortSignal.any([signal, timeout]),
    });
    if (!response.ok) return { kind: "unreachable", reason: "status", status: response.status };
    const text = await response.text();
    try {
      answer = JSON.parse(text);
    } catch {
      console.error("Vessas: the catalogue's answer is not JSON");
      return { kind: "unreachable", reason: "notCatalogue" };
    }
  } catch (error) {
    if (signal.aborted) throw error;
    if (timeout.aborted) return { kind: "unreachable", reason: "timeout", seconds: Math.round(timeoutMs / 1000) };
    return { kind: "unreachable", reason: "connect" };
  }

  const parsed = parseCatalogueAnswer(answer, origin);
  if (!parsed) {
    console.error("Vessas: the catalogue's answer has the wrong shape");
    return { kind: "unreachable", reason: "notCatalogue" };
  }
  return { kind: "hits", ...parsed };
}

/** The reason in words, for the Home view and the Preferences check. */
export function failureText(failure: CatalogueFailure): string {
  switch (failure.reason) {
    case "connect":
      return "Could not connect to it.";
    case "timeout":
      return `It did not answer within ${failure.seconds} seconds.`;
    case "status":
      return `It answered with HTTP status ${failure.status}.`;
    case "notCatalogue":
      return "It answered, but not as a vessa catalogue.";
  }
}

/** What the Preferences check found, in words. */
export function checkText(address: string, result: CatalogueResult): string {
  if (result.kind === "unreachable") return `Could not use ${address}. ${failureText(result)}`;
  const vessas = result.count === 1 ? "1 vessa" : `${result.count} vessas`;
  return `Reached the catalogue at ${address}: it offers ${vessas}.`;
}

export function webImageUrl(imagesBase: string, vessaId: string, imageId: string): string {
  return `${imagesBase}/${encodeURIComponent(vessaId)}/${encodeURIComponent(imageId)}.jpeg`;
}

export function profilePictureUrl(profilesBase: string, userId: string): string {
  return `${profilesBase}/${encodeURIComponent(userId)}.jpeg`;
}
