// Resources the editor serves next to the page: relative addresses, so the token in the page's
// path goes along.

/** The folder name the native cache files a catalogue's vessas under: "scheme_host[_port]", every
    character outside letters, digits, ".", "-" and "_" turned into "-". "" for no origin (vessas
    cached before catalogues were told apart) and for anything that is not an http(s) origin. */
export function originCacheKey(origin: string | undefined): string {
  if (!origin) return "";
  try {
    const url = new URL(origin);
    if (url.protocol !== "http:" && url.protocol !== "https:") return "";
    const key = `${url.protocol.slice(0, -1)}_${url.hostname}${url.port ? `_${url.port}` : ""}`;
    return key.replace(/[^A-Za-z0-9._-]/g, "-");
  } catch {
    return "";
  }
}

/** The address of a cached web vessa's image. Identifiers are encoded as one path segment each. */
export function cachedWebVessaImageUrl(vessaId: string, imageId: string, origin?: string, base: string = document.baseURI): string {
  const key = originCacheKey(origin);
  const folder = key ? `${encodeURIComponent(key)}/` : "";
  return new URL(`web_vessa_image/${folder}${encodeURIComponent(vessaId)}/${encodeURIComponent(imageId)}`, base).href;
}

/** The latest spectrogram's bytes: frames of 512 bins one after the other; empty before any. */
export async function fetchVisualiserBytes(signal?: AbortSignal): Promise<Uint8Array> {
  const response = await fetch(new URL("visualiser.bin", document.baseURI), signal ? { signal, cache: "no-store" } : { cache: "no-store" });
  if (!response.ok) throw new Error(`visualiser.bin: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

/** The captured room's spectrogram, in the same form; empty when no capture waits to be saved. */
export async function fetchCaptureVisualiserBytes(signal?: AbortSignal): Promise<Uint8Array> {
  const response = await fetch(new URL("capture_visualiser.bin", document.baseURI), signal ? { signal, cache: "no-store" } : { cache: "no-store" });
  if (!response.ok) throw new Error(`capture_visualiser.bin: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}
