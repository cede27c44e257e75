import { describe, expect, it } from "vitest";
import { defaultCaptureSettings, type CaptureSettings } from "../protocol/native";
import {
  endFrequencyChoices,
  fitToHost,
  formatDb,
  inputCountChoices,
  inputLevelFraction,
  inputWarning,
  levelWarning,
  progressFraction,
  settingsProblems,
  suggestedTitle,
} from "./captureRules";

const stereoHost = { hostInputs: 2, hostOutputs: 2, sampleRate: 48000 };
const settings = (change: Partial<CaptureSettings>): CaptureSettings => ({ ...defaultCaptureSettings, ...change });

describe("capture settings", () => {
  it.each([
    ["the defaults on a stereo host", settings({}), stereoHost, 0],
    ["no output", settings({ outputChannels: [] }), stereoHost, 1],
    ["an output the host lacks", settings({ outputChannels: [2] }), stereoHost, 1],
    ["three inputs", settings({ inputChannels: [0, 1, 1] }), { ...stereoHost, hostInputs: 4 }, 2],
    ["four inputs on a stereo host", settings({ inputChannels: [0, 1, 2, 3] }), stereoHost, 1],
    ["an end above half the rate", settings({ endHz: 22000 }), { ...stereoHost, sampleRate: 44100 }, 1],
    ["a range narrower than an octave", settings({ startHz: 160, endHz: 300 }), stereoHost, 1],
    ["a level above full scale", settings({ levelDbfs: 3 }), stereoHost, 1],
    ["a tail that is not a number", settings({ tailSeconds: Number.NaN }), stereoHost, 1],
    ["a host that has not started", settings({}), { ...stereoHost, sampleRate: 0 }, 1],
  ])("%s gives %i problems", (_name, value, host, count) => {
    expect(settingsProblems(value, host)).toHaveLength(count);
  });

  it("offers only the input counts and end frequencies the host allows", () => {
    expect(inputCountChoices(1)).toEqual([1]);
    expect(inputCountChoices(2)).toEqual([1, 2]);
    expect(inputCountChoices(4)).toEqual([1, 2, 4]);
    expect(endFrequencyChoices(44100)).toEqual([8000, 12000, 16000, 20000]);
    expect(endFrequencyChoices(96000)).toContain(22000);
  });

  it("fits stored settings to a host with fewer channels", () => {
    const fitted = fitToHost(settings({ inputChannels: [0, 1, 2, 3], outputChannels: [2, 3], endHz: 22000 }), {
      hostInputs: 1,
      hostOutputs: 1,
      sampleRate: 44100,
    });
    expect(fitted.inputChannels).toEqual([0]);
    expect(fitted.outputChannels).toEqual([0]);
    expect(fitted.endHz).toBe(20000);
    expect(settingsProblems(fitted, { hostInputs: 1, hostOutputs: 1, sampleRate: 44100 })).toEqual([]);
  });
});

describe("capture warnings", () => {
  it("always warns about loudspeaker levels, and cautions when the sweep is loud", () => {
    expect(levelWarning(-30).caution).toBe(false);
    expect(levelWarning(-30).text).toMatch(/loudspeakers/);
    expect(levelWarning(-6).caution).toBe(true);
  });

  it("warns that a mono microphone on a stereo input leaves a channel silent", () => {
    expect(inputWarning(settings({ inputChannels: [0, 1] }), 2)).toMatch(/silent/);
    expect(inputWarning(settings({ inputChannels: [0] }), 2)).toBeNull();
    expect(inputWarning(settings({ inputChannels: [0, 1] }), 4)).toBeNull();
  });
});

describe("capture figures", () => {
  it.each([
    [{ seconds: 0, totalSeconds: 0, inputPeakDbfs: -100 }, 0],
    [{ seconds: 5, totalSeconds: 10, inputPeakDbfs: -100 }, 0.5],
    [{ seconds: 12, totalSeconds: 10, inputPeakDbfs: -100 }, 1],
  ])("progress %o is %f", (progress, fraction) => {
    expect(progressFraction(progress)).toBe(fraction);
  });

  it("reads levels for the meter and the text", () => {
    expect(inputLevelFraction(-100)).toBe(0);
    expect(inputLevelFraction(-30)).toBe(0.5);
    expect(inputLevelFraction(3)).toBe(1);
    expect(formatDb(-100, "dBFS")).toBe("−∞ dBFS");
    expect(formatDb(-12.34)).toBe("−12.3 dB");
  });

  it("suggests a dated title", () => {
    expect(suggestedTitle(new Date(2026, 0, 5, 9, 7))).toBe("Room 2026-01-05 09.07");
  });
});
