// Where the spectrogram's bytes go on the picture. The bytes are frames of 512 bins; bin i stands
// for i × sampleRate ÷ 1024 Hz. The picture shows 20 Hz to 20 kHz from bottom to top and at most
// 1024 frames from left to right.

export const binsPerFrame = 512;
export const maxFrames = 1024;
export const lowestFrequency = 20;
export const highestFrequency = 20000;

export type FrequencyScale = "linear" | "mel";

export function mel(frequency: number): number {
  return 2595 * Math.log10(1 + frequency / 700);
}

export function fromMel(m: number): number {
  return 700 * (Math.pow(10, m / 2595) - 1);
}

function warp(frequency: number, scale: FrequencyScale): number {
  return scale === "mel" ? mel(frequency) : frequency;
}

function unwarp(value: number, scale: FrequencyScale): number {
  return scale === "mel" ? fromMel(value) : value;
}

/** The height (0 at 20 Hz, 1 at 20 kHz) at which a frequency is drawn. */
export function frequencyToHeight(frequency: number, scale: FrequencyScale): number {
  const low = warp(lowestFrequency, scale);
  return (warp(frequency, scale) - low) / (warp(highestFrequency, scale) - low);
}

export function heightToFrequency(height: number, scale: FrequencyScale): number {
  const low = warp(lowestFrequency, scale);
  return unwarp(low + height * (warp(highestFrequency, scale) - low), scale);
}

/** The sample rate the bins are read with: at least 8000 Hz. */
export function binSampleRate(sampleRate: number): number {
  return Number.isFinite(sampleRate) ? Math.max(8000, sampleRate) : 8000;
}

/** The (fractional) bin of a frequency. */
export function frequencyToBin(frequency: number, sampleRate: number): number {
  return (frequency * 1024) / binSampleRate(sampleRate);
}

/** For each pixel row of a picture `rows` high (row 0 at the top), the fractional bin at the
    row's centre, or -1 where the frequency lies above the last bin (low sample rates). */
export function rowBins(rows: number, scale: FrequencyScale, sampleRate: number): Float32Array {
  const bins = new Float32Array(rows);
  for (let row = 0; row < rows; ++row) {
    const height = 1 - (row + 0.5) / rows;
    const bin = frequencyToBin(heightToFrequency(height, scale), sampleRate);
    bins[row] = bin > binsPerFrame - 1 ? -1 : bin;
  }
  return bins;
}

/** The pixel row (0 at the top) at which a bin is drawn, or null outside 20 Hz to 20 kHz. */
export function binToRow(bin: number, rows: number, scale: FrequencyScale, sampleRate: number): number | null {
  const frequency = (bin * binSampleRate(sampleRate)) / 1024;
  if (frequency < lowestFrequency || frequency > highestFrequency) return null;
  return Math.min(rows - 1, Math.floor((1 - frequencyToHeight(frequency, scale)) * rows));
}

export function frameCount(byteLength: number): number {
  return Math.min(maxFrames, Math.floor(byteLength / binsPerFrame));
}

/** The span of the time axis in seconds: twice the base IR plus half a second, which is what
    1024 frames cover. */
export function timeAxisSeconds(sampleRate: number, baseIrLengthSamples: number): number {
  return (2 * baseIrLengthSamples) / binSampleRate(sampleRate) + 0.5;
}

/** Brightness 0..1 of one byte. Sensitivity scales the magnitude; contrast lifts quiet parts on a
    logarithmic curve (0 leaves it linear). */
export function intensity(byte: number, sensitivity: number, contrast: number): number {
  const v = (byte / 255) * sensitivity;
  if (v <= 0) return 0;
  const shaped = contrast > 0 ? Math.log1p(contrast * v) / Math.log1p(contrast) : v;
  return Math.min(1, shaped);
}

/** A 256-entry lookup of intensity per byte, for drawing. */
export function intensityTable(sensitivity: number, contrast: number): Float32Array {
  const table = new Float32Array(256);
  for (let byte = 0; byte < 256; ++byte) table[byte] = intensity(byte, sensitivity, contrast);
  return table;
}
