// How a level meter moves and where its marks sit. Values are linear peaks (1 = full scale).

export const riseTime = 2;
export const fallTime = 200;
export const markerFallTime = 400;
export const markerHoldMs = 2000;

/** One step toward `target` after `elapsedMs`: the distance shrinks by (k ÷ d + 1). */
export function approach(current: number, target: number, k: number, elapsedMs: number): number {
  if (elapsedMs <= 0) return current;
  return current + (target - current) / (k / elapsedMs + 1);
}

export type MeterBallistics = { bar: number; marker: number; lastRiseMs: number };

export const restingMeter: MeterBallistics = { bar: 0, marker: 0, lastRiseMs: -Infinity };

/** The bar and peak marker one animation frame later, at time `nowMs`, `elapsedMs` after the last. */
export function advanceMeter(meter: MeterBallistics, peak: number, nowMs: number, elapsedMs: number): MeterBallistics {
  const target = Number.isFinite(peak) ? Math.max(0, peak) : 0;
  const bar = approach(meter.bar, target, target > meter.bar ? riseTime : fallTime, elapsedMs);
  if (target > meter.marker) {
    return { bar, marker: approach(meter.marker, target, riseTime, elapsedMs), lastRiseMs: nowMs };
  }
  if (nowMs - meter.lastRiseMs < markerHoldMs) return { ...meter, bar };
  return { bar, marker: approach(meter.marker, target, markerFallTime, elapsedMs), lastRiseMs: meter.lastRiseMs };
}

/** The fraction of the meter's height at which a linear level sits: log10(1 + 9 × level), so full
    scale is the top and the decibel marks spread out where the ear cares. */
export function levelHeight(level: number): number {
  if (!(level > 0)) return 0;
  return Math.min(1, Math.log10(1 + 9 * level));
}

export function decibelHeight(db: number): number {
  return levelHeight(Math.pow(10, db / 20));
}

export const scaleMarksDb = [0, -3, -6, -9, -12, -18, -30, -60] as const;
