import { fromNormalised, toNormalised, type SliderProperties } from "../protocol/sliders";

// How a knob turns: drags in normalised position, keys in steps of the parameter's interval.

/** Position change per pixel of drag, on either axis (right and up turn it up). */
export const dragSensitivity = 0.006;

export function dragPosition(startPosition: number, dx: number, dy: number): number {
  return Math.min(1, Math.max(0, startPosition + (dx - dy) * dragSensitivity));
}

/** One key step: the parameter's interval, or 1 % of the range when the parameter is continuous
    (an interval of 0 would make the keys move nothing). */
export function keyInterval(p: Pick<SliderProperties, "start" | "end" | "interval">): number {
  return p.interval > 0 ? p.interval : (p.end - p.start) / 100;
}

type Range = Pick<SliderProperties, "start" | "end" | "interval">;

/** The value a key press leads to, or null for keys a knob does not use. Shift and the page keys
    move ten steps; Home and End go to the ends. */
export function valueAfterKey(value: number, p: Range, key: string, shift: boolean): number | null {
  const step = keyInterval(p) * (shift ? 10 : 1);
  let next: number;
  switch (key) {
    case "ArrowUp":
    case "ArrowRight":
      next = value + step;
      break;
    case "ArrowDown":
    case "ArrowLeft":
      next = value - step;
      break;
    case "PageUp":
      next = value + keyInterval(p) * 10;
      break;
    case "PageDown":
      next = value - keyInterval(p) * 10;
      break;
    case "Home":
      return p.start;
    case "End":
      return p.end;
    default:
      return null;
  }
  if (p.interval > 0) next = p.start + p.interval * Math.round((next - p.start) / p.interval);
  // Continuous steps stay on a grid of the step from the start, so repeated presses read evenly
  // despite floating-point drift.
  else next = Number(next.toFixed(10));
  return Math.min(p.end, Math.max(p.start, next));
}

/** The value after a drag that started at `startValue`. */
export function valueAfterDrag(startValue: number, p: Pick<SliderProperties, "start" | "end" | "skew" | "interval">, dx: number, dy: number): number {
  return fromNormalised(dragPosition(toNormalised(startValue, p), dx, dy), p);
}

/** The knob's sweep: 270 degrees, from 135 degrees left of the top to 135 degrees right of it. */
export const sweepDegrees = 270;

export function knobAngle(position: number): number {
  return -sweepDegrees / 2 + sweepDegrees * Math.min(1, Math.max(0, position));
}
