import type { VisualiserMetadata } from "../protocol/native";
import { colourTable } from "./colourMaps";
import type { VisualiserSettings } from "./settings";
import {
  binsPerFrame,
  frameCount,
  frequencyToHeight,
  intensityTable,
  maxFrames,
  rowBins,
  timeAxisSeconds,
} from "./spectrogramRules";

const frequencyTicks = [20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50];
const margin = { left: 40, bottom: 20, top: 6, right: 8 };

export type Spectrogram = { bytes: Uint8Array; metadata: VisualiserMetadata };

/** Draws the spectrogram with its axes into the canvas at its displayed size. */
export function drawSpectrogram2d(canvas: HTMLCanvasElement, spectrogram: Spectrogram, settings: VisualiserSettings): void {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.round(canvas.clientWidth * ratio);
  const height = Math.round(canvas.clientHeight * ratio);
  if (width === 0 || height === 0) return;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext("2d");
  if (!context) throw new Error("This browser cannot draw on a canvas.");

  const left = margin.left * ratio;
  const top = margin.top * ratio;
  const plotWidth = Math.max(1, width - left - margin.right * ratio);
  const plotHeight = Math.max(1, height - top - margin.bottom * ratio);

  context.clearRect(0, 0, width, height);
  const colours = colourTable(settings.colourMap);
  const { bytes, metadata } = spectrogram;

  // The picture: one column per frame (the axis always spans 1024 frames), one row per pixel.
  const rows = Math.min(512, Math.round(plotHeight));
  const image = new ImageData(maxFrames, rows);
  const pixels = image.data;
  const bins = rowBins(rows, settings.scale, metadata.sampleRate);
  const brightness = intensityTable(settings.sensitivity, settings.contrast);
  const lut = new Uint8ClampedArray(256 * 3);
  for (let byte = 0; byte < 256; ++byte) {
    const entry = Math.round(brightness[byte]! * 255) * 3;
    lut.set(colours.subarray(entry, entry + 3), byte * 3);
  }
  const frames = frameCount(bytes.length);
  for (let row = 0; row < rows; ++row) {
    const bin = bins[row]!;
    const low = Math.floor(bin);
    const fraction = bin - low;
    const rowStart = row * maxFrames * 4;
    for (let frame = 0; frame < maxFrames; ++frame) {
      let byte = 0;
      if (frame < frames && bin >= 0) {
        const base = frame * binsPerFrame;
        const a = bytes[base + low]!;
        const b = low + 1 < binsPerFrame ? bytes[base + low + 1]! : a;
        byte = Math.round(a + (b - a) * fraction);
      }
      const o = rowStart + frame * 4;
      pixels[o] = lut[byte * 3]!;
      pixels[o + 1] = lut[byte * 3 + 1]!;
      pixels[o + 2] = lut[byte * 3 + 2]!;
      pixels[o + 3] = 255;
    }
  }
  const offscreen = document.createElement("canvas");
  offscreen.width = maxFrames;
  offscreen.height = rows;
  const offscreenContext = offscreen.getContext("2d");
  if (!offscreenContext) throw new Error("This browser cannot draw on a canvas.");
  offscreenContext.putImageData(image, 0, 0);
  context.imageSmoothingEnabled = true;
  context.drawImage(offscreen, left, top, plotWidth, plotHeight);

  // Axes.
  context.fillStyle = "#9aa0ad";
  context.strokeStyle = "rgba(232, 233, 237, 0.25)";
  context.lineWidth = ratio;
  context.font = `${Math.round(10 * ratio)}px system-ui, sans-serif`;
  context.textAlign = "right";
  context.textBaseline = "middle";
  let lastTick = -Infinity;
  for (const frequency of frequencyTicks) {
    const y = top + (1 - frequencyToHeight(frequency, settings.scale)) * plotHeight;
    // Labels too close to the one above would overlap (the low end of a linear scale).
    if (y - lastTick < 13 * ratio) continue;
    lastTick = y;
    context.fillText(frequency >= 1000 ? `${frequency / 1000}k` : String(frequency), left - 5 * ratio, y);
    context.beginPath();
    context.moveTo(left - 3 * ratio, y);
    context.lineTo(left, y);
    context.stroke();
  }
  context.save();
  context.translate(9 * ratio, top + plotHeight / 2);
  context.rotate(-Math.PI / 2);
  context.textAlign = "center";
  context.fillText("Hz", 0, 0);
  context.restore();

  const span = timeAxisSeconds(metadata.sampleRate, metadata.baseIrLengthSamples);
  const step = niceStep(span / 6);
  context.textAlign = "center";
  context.textBaseline = "top";
  for (let t = 0; t <= span + 1e-9; t += step) {
    const x = left + (t / span) * plotWidth;
    context.fillText(`${Number(t.toFixed(3))} s`, Math.min(x, width - 14 * ratio), top + plotHeight + 5 * ratio);
    context.beginPath();
    context.moveTo(x, top + plotHeight);
    context.lineTo(x, top + plotHeight + 3 * ratio);
    context.stroke();
  }
}

/** A step of 1, 2 or 5 times a power of ten, close to `rough`. */
export function niceStep(rough: number): number {
  if (!(rough > 0) || !Number.isFinite(rough)) return 1;
  const power = Math.pow(10, Math.floor(Math.log10(rough)));
  const scaled = rough / power;
  return (scaled < 1.5 ? 1 : scaled < 3.5 ? 2 : scaled < 7.5 ? 5 : 10) * power;
}
