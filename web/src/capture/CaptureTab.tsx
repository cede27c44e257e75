import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useStore } from "../app/store";
import { Spinner } from "../components/Spinner";
import { getBridge } from "../protocol/bridge";
import * as native from "../protocol/native";
import { fetchCaptureVisualiserBytes } from "../protocol/resources";
import { useNativeState } from "../state/nativeState";
import { showToast } from "../toasts/toasts";
import { drawSpectrogram2d, type Spectrogram } from "../visualiser/draw2d";
import { visualiserSettings } from "../visualiser/settings";
import {
  endFrequencyChoices,
  firstChannels,
  fitToHost,
  formatDb,
  formatSeconds,
  inputCountChoices,
  inputLevelFraction,
  inputWarning,
  levelRange,
  levelWarning,
  progressFraction,
  settingsProblems,
  showsSettings,
  startFrequencies,
  suggestedTitle,
  sweepLengths,
  tailRange,
} from "./captureRules";
import "./capture.css";

/** The native side's capture state, read on (re)connection and followed through its events. */
function useCaptureState(): [native.CaptureState, native.CaptureProgress] {
  const [state, setState] = useState<native.CaptureState>(native.noCaptureState);
  const [progress, setProgress] = useState<native.CaptureProgress>(native.noCaptureProgress);

  useEffect(() => {
    const read = () => {
      native
        .getCapture()
        .then((value) => {
          setState(value);
          setProgress(value.progress);
        })
        .catch((error: unknown) => console.error("Vessas: reading the capture failed:", error));
    };
    const stopUpdates = native.onCaptureUpdated((value) => {
      setState(value);
      setProgress(value.progress);
    });
    const stopProgress = native.onCaptureProgress(setProgress);
    const stopStatus = getBridge().onStatus((status) => {
      if (status === "connected") read();
    });
    read();
    return () => {
      stopUpdates();
      stopProgress();
      stopStatus();
    };
  }, []);

  return [state, progress];
}

export function CaptureTab() {
  const [state, progress] = useCaptureState();

  return (
    <div className="tab-view capture-tab">
      <header className="capture-header">
        <h2>Capture your room</h2>
        <p className="capture-note">
          Vessas plays a sweep through your loudspeakers and records it with your microphone, then turns the recording into
          an impulse response. Nothing unsaved survives closing the editor.
        </p>
      </header>
      {showsSettings(state) && <SettingsForm state={state} />}
      {state.phase === "capturing" && <Running progress={progress} />}
      {state.phase === "analysing" && (
        <section className="card capture-card" aria-label="Analysing">
          <p className="capture-status">
            <Spinner /> Analysing the recording…
          </p>
          <button type="button" onClick={() => void native.cancelCapture()}>
            Cancel
          </button>
        </section>
      )}
      {state.phase === "ready" && state.result && <ResultView result={state.result} />}
    </div>
  );
}

function SettingsForm({ state }: { state: native.CaptureState }) {
  const host = { hostInputs: state.hostInputs, hostOutputs: state.hostOutputs, sampleRate: state.sampleRate };
  const [settings, setSettings] = useState<native.CaptureSettings>(() => fitToHost(state.settings, host));
  const [starting, setStarting] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);

  // The stored settings arrive after the first render; the user's edits win after that.
  const [seeded, setSeeded] = useState(false);
  useEffect(() => {
    if (!seeded && state.sampleRate > 0) {
      setSettings(fitToHost(state.settings, host));
      setSeeded(true);
    }
  }, [state]);

  const set = (change: Partial<native.CaptureSettings>) => setSettings((old) => ({ ...old, ...change }));
  const problems = settingsProblems(settings, host);
  const level = levelWarning(settings.levelDbfs);
  const monoWarning = inputWarning(settings, state.hostInputs);
  const toggleOutput = (channel: number) =>
    set({
      outputChannels: settings.outputChannels.includes(channel)
        ? settings.outputChannels.filter((c) => c !== channel)
        : [...settings.outputChannels, channel].sort((a, b) => a - b),
    });

  const start = () => {
    setStarting(true);
    setRefusal(null);
    native
      .startCapture(settings)
      .then((answer) => {
        if (!answer.done) setRefusal(answer.error);
      })
      .catch((error: unknown) => setRefusal(String(error)))
      .finally(() => setStarting(false));
  };

  return (
    <section className="card capture-card" aria-label="Capture settings">
      {state.phase === "failed" && state.error && (
        <p className="capture-error" role="alert">
          {state.error}
        </p>
      )}
      <div className="capture-grid">
        <label>
          <span>Sweep length</span>
          <select value={settings.sweepSeconds} onChange={(e) => set({ sweepSeconds: Number(e.currentTarget.value) })}>
            {sweepLengths.map((seconds) => (
              <option key={seconds} value={seconds}>
                {seconds} s
              </option>
            ))}
          </select>
        </label>
        <label>
          <span>From</span>
          <select value={settings.startHz} onChange={(e) => set({ startHz: Number(e.currentTarget.value) })}>
            {startFrequencies.map((hz) => (
              <option key={hz} value={hz}>
                {hz} Hz
              </option>
            ))}
          </select>
        </label>
        <label>
          <span>To</span>
          <select value={settings.endHz} onChange={(e) => set({ endHz: Number(e.currentTarget.value) })}>
            {endFrequencyChoices(state.sampleRate).map((hz) => (
              <option key={hz} value={hz}>
                {hz / 1000} kHz
              </option>
            ))}
          </select>
        </label>
        <label>
          <span>Tail</span>
          <input
            type="number"
            min={tailRange.minimum}
            max={tailRange.maximum}
            step={0.5}
            value={settings.tailSeconds}
            onChange={(e) => set({ tailSeconds: Number(e.currentTarget.value) })}
          />
          <small>s recorded after the sweep, for the room to fall silent</small>
        </label>
        <label className="capture-level">
          <span>Output level</span>
          <input
            type="range"
            min={levelRange.minimum}
            max={levelRange.maximum}
            step={1}
            value={settings.levelDbfs}
            onChange={(e) => set({ levelDbfs: Number(e.currentTarget.value) })}
          />
          <output>{formatDb(settings.levelDbfs, "dBFS")}</output>
        </label>
      </div>
      <p className={level.caution ? "capture-warning caution" : "capture-warning"} role="note">
        {level.text}
      </p>
      <fieldset className="capture-channels">
        <legend>Outputs that play the sweep</legend>
        {firstChannels(state.hostOutputs).map((channel) => (
          <label key={channel} className="check">
            <input type="checkbox" checked={settings.outputChannels.includes(channel)} onChange={() => toggleOutput(channel)} />
            {`Output ${channel + 1}`}
          </label>
        ))}
      </fieldset>
      <fieldset className="capture-channels">
        <legend>Inputs to record</legend>
        {inputCountChoices(state.hostInputs).map((count) => (
          <label key={count} className="check">
            <input
              type="radio"
              name="input-count"
              checked={settings.inputChannels.length === count}
              onChange={() => set({ inputChannels: firstChannels(count) })}
            />
            {count === 1 ? "1 input (mono)" : count === 2 ? "2 inputs (stereo)" : "4 inputs"}
          </label>
        ))}
        {settings.inputChannels.length === 1 && state.hostInputs > 1 && (
          <label>
            <span>Input</span>
            <select value={settings.inputChannels[0]} onChange={(e) => set({ inputChannels: [Number(e.currentTarget.value)] })}>
              {firstChannels(state.hostInputs).map((channel) => (
                <option key={channel} value={channel}>{`Input ${channel + 1}`}</option>
              ))}
            </select>
          </label>
        )}
        {settings.inputChannels.length === 4 && (
          <label>
            <span>Four channels as</span>
            <select
              value={settings.fourChannelFormat}
              onChange={(e) => set({ fourChannelFormat: e.currentTarget.value === "quadraphonic" ? "quadraphonic" : "foa" })}
            >
              <option value="foa">First-order ambisonics</option>
              <option value="quadraphonic">Quadraphonic</option>
            </select>
          </label>
        )}
      </fieldset>
      {monoWarning && (
        <p className="capture-warning" role="note">
          {monoWarning}
        </p>
      )}
      {problems.length > 0 && (
        <ul className="capture-problems">
          {problems.map((problem) => (
            <li key={problem}>{problem}</li>
          ))}
        </ul>
      )}
      {refusal && (
        <p className="capture-error" role="alert">
          {refusal}
        </p>
      )}
      <div className="capture-actions">
        <button type="button" className="primary" disabled={problems.length > 0 || starting} onClick={start}>
          Start capture
        </button>
      </div>
    </section>
  );
}

function Running({ progress }: { progress: native.CaptureProgress }) {
  const fraction = progressFraction(progress);
  return (
    <section className="card capture-card" aria-label="Capturing">
      <p className="capture-status">
        Capturing: {progress.seconds.toFixed(1)} s of {progress.totalSeconds.toFixed(1)} s. Keep the room quiet.
      </p>
      <div className="capture-bar" role="progressbar" aria-label="Progress" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(fraction * 100)}>
        <div style={{ width: `${fraction * 100}%` }} />
      </div>
      <p className="capture-level-text">Input level {formatDb(progress.inputPeakDbfs, "dBFS")}</p>
      <div className="capture-meter" role="meter" aria-label="Input level" aria-valuemin={-60} aria-valuemax={0} aria-valuenow={Math.round(progress.inputPeakDbfs)}>
        <div className={progress.inputPeakDbfs >= -0.3 ? "clip" : undefined} style={{ width: `${inputLevelFraction(progress.inputPeakDbfs) * 100}%` }} />
      </div>
      <div className="capture-actions">
        <button type="button" onClick={() => void native.cancelCapture()}>
          Cancel
        </button>
      </div>
    </section>
  );
}

function ResultView({ result }: { result: native.CaptureResult }) {
  const userPaths = useNativeState("userPaths");
  const [path, setPath] = useState(userPaths[0] ?? "");
  const [title, setTitle] = useState(() => suggestedTitle(new Date()));
  const [saving, setSaving] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const folder = userPaths.includes(path) ? path : (userPaths[0] ?? "");

  const save = () => {
    setSaving(true);
    setRefusal(null);
    native
      .saveCapture(folder, title.trim())
      .then((answer) => {
        if (answer.done) showToast("Saved", `"${title.trim()}" is now in use.`, "success");
        else setRefusal(answer.error);
      })
      .catch((error: unknown) => setRefusal(String(error)))
      .finally(() => setSaving(false));
  };

  return (
    <section className="card capture-card capture-result" aria-label="Captured room">
      <CaptureSpectrogram result={result} />
      <div className="capture-result-body">
        <div className="capture-quality">
          <dl className="capture-figures">
            <dt>Peak-to-noise ratio</dt>
            <dd>{formatDb(result.peakToNoiseDb)}</dd>
            <dt>Noise floor reached after</dt>
            <dd>{result.noiseFloorReached ? formatSeconds(result.noiseFloorSeconds) : "not within the recording"}</dd>
            <dt>Input peak</dt>
            <dd>{formatDb(result.inputPeakDbfs, "dBFS")}</dd>
            <dt>Samples near full scale</dt>
            <dd>{result.samplesNearFullScale}</dd>
            <dt>Delay trimmed</dt>
            <dd>{formatSeconds(result.delaySeconds)}</dd>
            <dt>Length</dt>
            <dd>
              {formatSeconds(result.lengthSeconds)}, {result.channels} {result.channels === 1 ? "channel" : "channels"}
            </dd>
          </dl>
          {result.warnings.length > 0 && (
            <ul className="capture-warnings" aria-label="Warnings">
              {result.warnings.map((warning) => (
                <li key={warning}>{warning}</li>
              ))}
            </ul>
          )}
        </div>
        <div className="capture-save">
          {userPaths.length === 0 ? (
            <p className="capture-warning">Add a folder for your vessas in the preferences to save this capture.</p>
          ) : (
            <>
              <label>
                <span>Title</span>
                <input type="text" value={title} maxLength={200} onChange={(e) => setTitle(e.currentTarget.value)} />
              </label>
              <label>
                <span>Folder</span>
                <select value={folder} onChange={(e) => setPath(e.currentTarget.value)}>
                  {userPaths.map((userPath) => (
                    <option key={userPath} value={userPath}>
                      {userPath}
                    </option>
                  ))}
                </select>
              </label>
            </>
          )}
          {refusal && (
            <p className="capture-error" role="alert">
              {refusal}
            </p>
          )}
          <div className="capture-actions">
            <button type="button" className="primary" disabled={saving || !folder || title.trim() === ""} onClick={save}>
              Save as vessa
            </button>
            <button type="button" disabled={saving} onClick={() => void native.discardCapture()}>
              Discard
            </button>
          </div>
        </div>
      </div>
    </section>
  );
}

function CaptureSpectrogram({ result }: { result: native.CaptureResult }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const settings = useStore(visualiserSettings);
  const [spectrogram, setSpectrogram] = useState<Spectrogram | null>(null);

  useEffect(() => {
    const controller = new AbortController();
    fetchCaptureVisualiserBytes(controller.signal)
      .then((bytes) => {
        if (!controller.signal.aborted)
          setSpectrogram({ bytes, metadata: { sampleRate: result.sampleRate, baseIrLengthSamples: result.lengthSamples } });
      })
      .catch((error: unknown) => {
        if (!controller.signal.aborted) console.error("Vessas: the capture's spectrogram failed:", error);
      });
    return () => controller.abort();
  }, [result]);

  useLayoutEffect(() => {
    const element = canvas.current;
    if (!element || !spectrogram) return;
    const draw = () => drawSpectrogram2d(element, spectrogram, { ...settings, view: "2D" });
    draw();
    const observer = new ResizeObserver(draw);
    observer.observe(element);
    return () => observer.disconnect();
  }, [spectrogram, settings]);

  const frames = spectrogram ? Math.floor(spectrogram.bytes.length / 512) : 0;
  return (
    <div className="spectrogram-frame capture-spectrogram">
      <canvas ref={canvas} className="spectrogram-2d" role="img" aria-label={`Spectrogram of the captured room, ${frames} frames`} data-frames={frames} />
    </div>
  );
}
