import { useEffect, useState } from "react";
import { getEngineLoading, noEngineLoading, onEngineLoadingUpdated } from "../protocol/native";

/** Whether the impulse response is being rendered and the convolver prepared. */
export function EngineLoadingFlags() {
  const [loading, setLoading] = useState(noEngineLoading);

  useEffect(() => {
    let current = true;
    const unsubscribe = onEngineLoadingUpdated(setLoading);
    getEngineLoading()
      .then((value) => {
        if (current) setLoading(value);
      })
      .catch((error: unknown) => console.error("Vessas:", error));
    return () => {
      current = false;
      unsubscribe();
    };
  }, []);

  return (
    <section className="flags" aria-label="Engines">
      <Flag label="Impulse" active={loading.irEngineLoading} />
      <Flag label="Convolver" active={loading.convolutionEngineLoading} />
    </section>
  );
}

function Flag({ label, active }: { label: string; active: boolean }) {
  return (
    <span className={active ? "flag flag-active" : "flag"} aria-busy={active}>
      {active && <span className="spinner" aria-hidden="true" />}
      {label}: {active ? "loading" : "ready"}
    </span>
  );
}
