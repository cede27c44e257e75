import { useEffect, useState } from "react";
import { getBridge } from "../protocol/bridge";
import { getVisualiserMetadata, onVisualiserRender } from "../protocol/native";
import { fetchVisualiserBytes } from "../protocol/resources";
import type { Spectrogram } from "./draw2d";

/** The latest spectrogram: read when the view mounts or the page reconnects, and again on every
    render event (the bytes first, then the metadata that scales them). */
export function useSpectrogram(): { spectrogram: Spectrogram | null; error: Error | null; reload: () => void } {
  const [spectrogram, setSpectrogram] = useState<Spectrogram | null>(null);
  const [error, setError] = useState<Error | null>(null);
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    let controller: AbortController | null = null;
    const load = () => {
      controller?.abort();
      const current = new AbortController();
      controller = current;
      fetchVisualiserBytes(current.signal)
        .then(async (bytes) => {
          const metadata = await getVisualiserMetadata();
          if (current.signal.aborted) return;
          setSpectrogram({ bytes, metadata });
          setError(null);
        })
        .catch((reason: unknown) => {
          if (current.signal.aborted) return;
          setError(reason instanceof Error ? reason : new Error(String(reason)));
        });
    };
    const stopEvents = onVisualiserRender(load);
    const stopStatus = getBridge().onStatus((status) => {
      if (status === "connected") load();
    });
    return () => {
      controller?.abort();
      stopEvents();
      stopStatus();
    };
  }, [generation]);

  return { spectrogram, error, reload: () => setGeneration((g) => g + 1) };
}
