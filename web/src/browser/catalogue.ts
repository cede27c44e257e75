import { parseCatalogueAnswer, type Hit } from "./webRecord";

export const catalogueTimeoutMs = 40_000;

export type CatalogueResult =
  | { kind: "hits"; hits: Hit[]; count: number }
  /** The server could not be reached, timed out or refused the request. */
  | { kind: "unreachable" };

/** One page of the content server's search. A malformed answer reads as no hits. */
export async function searchCatalogue(
  apiBase: string,
  page: number,
  pageSize: number,
  search: string,
  signal: AbortSignal,
): Promise<CatalogueResult> {
  if (!apiBase) return { kind: "unreachable" };
  const url = `${apiBase}/vessas?page=${page}&pageSize=${pageSize}&search=${encodeURIComponent(search)}`;
  const timeout = AbortSignal.timeout(catalogueTimeoutMs);
  let answer: unknown;

  try {
    const response = await fetch(url, {
      // The catalogue lets caches keep a search for a few seconds; the page asks each time (a 304
      // when nothing changed), so that a catalogue that went away shows at once.
      cache: "no-cache",
      headers: { Accept: "application/json, text/plain, */*", "Content-Type": "application/json; charset=utf-8" },
      signal: AbortSignal.any([signal, timeout]),
    });
    if (!response.ok) return { kind: "unreachable" };
    const text = await response.text();
    try {
      answer = JSON.parse(text);
    } catch {
      console.error("Vessas: the catalogue's answer is not JSON");
      return { kind: "hits", hits: [], count: 0 };
    }
  } catch (error) {
    if (signal.aborted) throw error;
    return { kind: "unreachable" };
  }

  const parsed = parseCatalogueAnswer(answer);
  if (!parsed) {
    console.error("Vessas: the catalogue's answer has the wrong shape");
    return { kind: "hits", hits: [], count: 0 };
  }
  return { kind: "hits", ...parsed };
}

export function webImageUrl(imagesBase: string, vessaId: string, imageId: string): string {
  return `${imagesBase}/${encodeURIComponent(vessaId)}/${encodeURIComponent(imageId)}.jpeg`;
}

export function profilePictureUrl(profilesBase: string, userId: string): string {
  return `${profilesBase}/${encodeURIComponent(userId)}.jpeg`;
}
