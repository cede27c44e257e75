import type { CaptureProgress, CaptureSettings, CaptureState } from "../protocol/native";

// The capture view's rules: which choices the host allows, what the user must be warned about,
// and how the figures read. The native side checks everything again; these rules keep the Start
// button honest and the warnings in front of the user before a sound is played.

export const sweepLengths = [5, 10, 20] as const;
export const startFrequencies = [20, 40, 80, 160] as const;
export const endFrequencies = [8000, 12000, 16000, 20000, 22000] as const;
export const inputCounts = [1, 2, 4] as const;

export const levelRange = { minimum: -60, maximum: 0 };
export const tailRange = { minimum: 0.5, maximum: 30 };
/** Above this the warning turns into a caution: a sweep this loud can harm tweeters and ears. */
export const loudLevelDbfs = -12;

export type HostChannels = { hostInputs: number; hostOutputs: number; sampleRate: number };

/** The highest end frequency a host rate allows, as the native check does. */
export function highestEndHz(sampleRate: number): number {
  return sampleRate > 0 ? Math.min(24000, 0.49 * sampleRate) : 24000;
}

/** The end frequencies offered at this rate. */
export function endFrequencyChoices(sampleRate: number): number[] {
  return endFrequencies.filter((hz) => hz <= highestEndHz(sampleRate));
}

/** How many inputs may be recorded on this host. */
export function inputCountChoices(hostInputs: number): number[] {
  return inputCounts.filter((count) => count <= hostInputs);
}

/** The first `count` inputs: the usual wiring of a microphone or a microphone array. */
export function firstChannels(count: number): number[] {
  return Array.from({ length: Math.max(0, count) }, (_, index) => index);
}

/** Why these settings cannot start on this host, one sentence each; none when they can. */
export function settingsProblems(settings: CaptureSettings, host: HostChannels): string[] {
  const problems: string[] = [];
  if (host.sampleRate <= 0) problems.push("The host has not started the plug-in yet.");
  if (settings.outputChannels.length === 0) problems.push("Choose at least one output to play the sweep.");
  if (settings.outputChannels.some((channel) => channel < 0 || channel >= host.hostOutputs))
    problems.push("An output you chose is not one the plug-in has.");
  if (!(inputCounts as readonly number[]).includes(settings.inputChannels.length))
    problems.push("Record one, two or four inputs.");
  if (settings.inputChannels.some((channel) => channel < 0 || channel >= host.hostInputs))
    problems.push("An input you chose is not one the plug-in has.");
  if (new Set(settings.inputChannels).size !== settings.inputChannels.length) problems.push("Choose each input once.");
  if (settings.endHz > highestEndHz(host.sampleRate)) problems.push("The sweep must end below half the host's sample rate.");
  if (settings.endHz < 2 * settings.startHz) problems.push("The sweep must rise to at least twice its start.");
  if (!(settings.levelDbfs >= levelRange.minimum && settings.levelDbfs <= levelRange.maximum))
    problems.push("The level must lie from -60 to 0 dBFS.");
  if (!(settings.tailSeconds >= tailRange.minimum && settings.tailSeconds <= tailRange.maximum))
    problems.push("The tail must last from 0.5 to 30 seconds.");
  return problems;
}

/** Settings that fit the host: channels it lacks are dropped, and the first ones stand in. */
export function fitToHost(settings: CaptureSettings, host: HostChannels): CaptureSettings {
  const outputs = settings.outputChannels.filter((channel) => channel < host.hostOutputs);
  let inputs = settings.inputChannels.filter((channel) => channel < host.hostInputs);
  if (!(inputCounts as readonly number[]).includes(inputs.length)) {
    const count = inputCountChoices(host.hostInputs).filter((n) => n <= Math.max(1, inputs.length)).pop() ?? 1;
    inputs = firstChannels(count);
  }
  return {
    ...settings,
    outputChannels: outputs.length > 0 ? outputs : firstChannels(Math.min(2, host.hostOutputs)),
    inputChannels: inputs,
    endHz: Math.min(settings.endHz, endFrequencyChoices(host.sampleRate).at(-1) ?? settings.endHz),
  };
}

/** The loudspeaker warning shown beside the level, always: a sweep is a loud, pure tone. */
export function levelWarning(levelDbfs: number): { caution: boolean; text: string } {
  const base =
    "Turn your loudspeakers down before you start, then raise them during a test until the sweep is clearly louder than the room's noise but comfortable. The sweep plays at this level whatever the Output and Dry/Wet knobs say.";
  return levelDbfs > loudLevelDbfs
    ? { caution: true, text: `Loud: ${levelDbfs} dBFS can damage tweeters and hearing at high monitor gain. ${base}` }
    : { caution: false, text: base };
}

/** A single microphone on a stereo input leaves one channel silent: the LV2 always has a stereo input. */
export function inputWarning(settings: CaptureSettings, hostInputs: number): string | null {
  if (hostInputs === 2 && settings.inputChannels.length === 2)
    return "With one microphone on a stereo input, one channel stays silent: record one input instead. (The LV2 version of Vessas always has a stereo input.)";
  return null;
}

/** How far the capture is, 0 to 1. */
export function progressFraction(progress: CaptureProgress): number {
  if (!(progress.totalSeconds > 0)) return 0;
  return Math.min(1, Math.max(0, progress.seconds / progress.totalSeconds));
}

/** The input level for a meter, 0 to 1 over -60 to 0 dBFS. */
export function inputLevelFraction(dbfs: number): number {
  return Math.min(1, Math.max(0, (dbfs + 60) / 60));
}

export function formatDb(value: number, unit = "dB"): string {
  return value <= -100 ? `−∞ ${unit}` : `${value.toFixed(1).replace("-", "−")} ${unit}`;
}

export function formatSeconds(seconds: number): string {
  return seconds < 1 ? `${Math.round(seconds * 1000)} ms` : `${seconds.toFixed(2)} s`;
}

/** A title suggested for a new capture: the date, which the user is free to replace. */
export function suggestedTitle(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `Room ${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())} ${pad(now.getHours())}.${pad(now.getMinutes())}`;
}

/** Whether the view shows the settings form (nothing running, nothing waiting to be saved). */
export function showsSettings(state: CaptureState): boolean {
  return state.phase === "idle" || state.phase === "failed";
}
