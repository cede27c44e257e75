import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useStore } from "../app/store";
import { ErrorBoundary, Oops } from "../components/Oops";
import { colourMapNames } from "./colourMaps";
import { drawSpectrogram2d, type Spectrogram } from "./draw2d";
import { visualiserSettings, type VisualiserSettings } from "./settings";
import type { Surface3d } from "./Surface3d";
import { useSpectrogram } from "./useSpectrogram";

/** Leaves the drawing time in the browser's performance timeline ("vessas-draw-2D", "-3D"), where
    the page's tests and a developer's profiler find it. */
function recordDrawTime(view: "2D" | "3D", started: number): void {
  performance.measure(`vessas-draw-${view}`, { start: started, end: performance.now() });
}

export function VisualiserCard() {
  const settings = useStore(visualiserSettings);
  const { spectrogram, error: loadError, reload } = useSpectrogram();
  const [drawError, setDrawError] = useState<Error | null>(null);
  const [showSettings, setShowSettings] = useState(false);
  const error = drawError ?? loadError;
  const set = (change: Partial<VisualiserSettings>) => visualiserSettings.update((old) => ({ ...old, ...change }));

  return (
    <section className="card visualiser" aria-label="Visualiser">
      <header className="visualiser-bar">
        <div className="segmented" role="tablist" aria-label="View">
          {(["2D", "3D"] as const).map((view) => (
            <button
              key={view}
              type="button"
              role="tab"
              aria-selected={settings.view === view}
              className={settings.view === view ? "active" : undefined}
              onClick={() => {
                setDrawError(null);
                set({ view });
              }}
            >
              {view}
            </button>
          ))}
        </div>
        <button
          type="button"
          className={showSettings ? "icon-button toggled" : "icon-button"}
          aria-label="Visualiser settings"
          aria-expanded={showSettings}
          onClick={() => setShowSettings((shown) => !shown)}
        >
          <svg viewBox="0 0 20 20" aria-hidden="true">
            <path d="M3 5 H17 M3 10 H17 M3 15 H17" strokeWidth="1.6" strokeLinecap="round" />
            <circle cx="7" cy="5" r="2" />
            <circle cx="13" cy="10" r="2" />
            <circle cx="9" cy="15" r="2" />
          </svg>
        </button>
      </header>
      {showSettings && <SettingsPanel settings={settings} set={set} />}
      <div className="visualiser-view">
        {error ? (
          <Oops
            error={error}
            retry={() => {
              setDrawError(null);
              reload();
            }}
          />
        ) : (
          <ErrorBoundary>
            {settings.view === "2D" ? (
              <View2d spectrogram={spectrogram} settings={settings} onError={setDrawError} />
            ) : (
              <View3d spectrogram={spectrogram} settings={settings} onError={setDrawError} />
            )}
          </ErrorBoundary>
        )}
      </div>
    </section>
  );
}

function SettingsPanel({ settings, set }: { settings: VisualiserSettings; set: (change: Partial<VisualiserSettings>) => void }) {
  return (
    <div className="visualiser-settings">
      <label>
        <span>Sensitivity</span>
        <input type="range" min={0} max={5} step={0.01} value={settings.sensitivity} onChange={(e) => set({ sensitivity: Number(e.currentTarget.value) })} />
        <output>{settings.sensitivity.toFixed(2)}</output>
      </label>
      <label>
        <span>Contrast</span>
        <input type="range" min={0} max={500} step={0.01} value={settings.contrast} onChange={(e) => set({ contrast: Number(e.currentTarget.value) })} />
        <output>{Math.round(settings.contrast)}</output>
      </label>
      <label>
        <span>Scale</span>
        <select value={settings.scale} onChange={(e) => set({ scale: e.currentTarget.value === "linear" ? "linear" : "mel" })}>
          <option value="linear">linear</option>
          <option value="mel">mel</option>
        </select>
      </label>
      <label>
        <span>Colour map</span>
        <select value={settings.colourMap} onChange={(e) => set({ colourMap: e.currentTarget.value })}>
          {colourMapNames.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

type ViewProps = { spectrogram: Spectrogram | null; settings: VisualiserSettings; onError: (error: Error) => void };

const empty: Spectrogram = { bytes: new Uint8Array(0), metadata: { sampleRate: 48000, baseIrLengthSamples: 48000 } };

function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

function View2d({ spectrogram, settings, onError }: ViewProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const frames = spectrogram ? Math.floor(spectrogram.bytes.length / 512) : 0;

  useLayoutEffect(() => {
    const element = canvas.current;
    if (!element) return;
    const draw = () => {
      try {
        const started = performance.now();
        drawSpectrogram2d(element, spectrogram ?? empty, settings);
        recordDrawTime("2D", started);
      } catch (reason) {
        onError(asError(reason));
      }
    };
    draw();
    const observer = new ResizeObserver(() => draw());
    observer.observe(element);
    return () => observer.disconnect();
  }, [spectrogram, settings, onError]);

  return (
    <div className="spectrogram-frame">
      <canvas
      ref={canvas}
      className="spectrogram-2d"
      role="img"
      aria-label={frames > 0 ? `Spectrogram of the impulse response, ${frames} frames` : "Spectrogram: no impulse response yet"}
      data-frames={frames}
      />
      {frames === 0 && <p className="spectrogram-empty">The spectrogram of the impulse response in use appears here.</p>}
    </div>
  );
}

function View3d({ spectrogram, settings, onError }: ViewProps) {
  const container = useRef<HTMLDivElement>(null);
  const surface = useRef<Surface3d | null>(null);
  const [ready, setReady] = useState(false);
  const frames = spectrogram ? Math.floor(spectrogram.bytes.length / 512) : 0;

  useEffect(() => {
    let cancelled = false;
    // three.js comes in its own chunk, loaded only when the 3D view is first shown.
    import("./Surface3d")
      .then(({ Surface3d }) => {
        if (cancelled || !container.current) return;
        surface.current = new Surface3d(container.current);
        setReady(true);
      })
      .catch((reason: unknown) => onError(asError(reason)));
    return () => {
      cancelled = true;
      surface.current?.dispose();
      surface.current = null;
    };
  }, [onError]);

  useEffect(() => {
    if (!ready || !surface.current) return;
    try {
      const started = performance.now();
      surface.current.update(spectrogram ?? empty, settings);
      recordDrawTime("3D", started);
    } catch (reason) {
      onError(asError(reason));
    }
  }, [ready, spectrogram, settings, onError]);

  return <div ref={container} className="spectrogram-3d" role="img" aria-label="Spectrogram in three dimensions; drag to turn it" data-frames={frames} data-ready={ready} />;
}
