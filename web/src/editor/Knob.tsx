import { useCallback, useRef, useSyncExternalStore, type KeyboardEvent, type PointerEvent } from "react";
import { formatValue, getSliderState, toNormalised } from "../protocol/sliders";
import { knobAngle, valueAfterDrag, valueAfterKey } from "./knobRules";

export type KnobStyle = {
  /** Draw the mark at the default value. */
  midPointMark: boolean;
  /** Draw the value's track from the default value instead of from the start. */
  trackFromMidPoint: boolean;
};

const size = 64;
const radius = 24;
const centre = size / 2;

function point(angleDegrees: number, r: number): [number, number] {
  const radians = ((angleDegrees - 90) * Math.PI) / 180;
  return [centre + r * Math.cos(radians), centre + r * Math.sin(radians)];
}

function arc(fromDegrees: number, toDegrees: number): string {
  const [a, b] = fromDegrees <= toDegrees ? [fromDegrees, toDegrees] : [toDegrees, fromDegrees];
  const [x0, y0] = point(a, radius);
  const [x1, y1] = point(b, radius);
  return `M ${x0} ${y0} A ${radius} ${radius} 0 ${b - a > 180 ? 1 : 0} 1 ${x1} ${y1}`;
}

/** One parameter as a knob on its slider channel: drags are host gestures, keys and alt-click
    are changes of their own. */
export function Knob({ parameter, fallbackName, style }: { parameter: string; fallbackName: string; style: KnobStyle }) {
  const state = getSliderState(parameter);
  const subscribe = useCallback((listener: () => void) => state.subscribe(listener), [state]);
  useSyncExternalStore(subscribe, () => `${state.getValue()}|${state.getProperties() ? 1 : 0}`);
  const drag = useRef<{ pointer: number; x: number; y: number; value: number } | null>(null);

  const properties = state.getProperties();
  const value = state.getValue();
  const name = properties?.name ?? fallbackName;
  const valueText = properties ? formatValue(value, properties.label) : "";
  const position = properties ? toNormalised(value, properties) : 0;
  const midPoint = properties ? toNormalised(properties.defaultValue, properties) : 0;
  const id = `knob-${parameter}`;

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!properties || event.button !== 0) return;
    event.currentTarget.focus();
    if (event.altKey) {
      state.setValue(properties.defaultValue);
      return;
    }
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { pointer: event.pointerId, x: event.clientX, y: event.clientY, value };
    state.dragStarted();
    event.preventDefault();
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!properties || !start || start.pointer !== event.pointerId) return;
    const next = valueAfterDrag(start.value, properties, event.clientX - start.x, event.clientY - start.y);
    if (next !== state.getValue()) state.setValue(next);
  };

  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current || drag.current.pointer !== event.pointerId) return;
    drag.current = null;
    state.dragEnded();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!properties) return;
    const next = valueAfterKey(value, properties, event.key, event.shiftKey);
    if (next === null) return;
    event.preventDefault();
    if (next !== value) state.setValue(next);
  };

  const valueAngle = knobAngle(position);
  const trackStart = style.trackFromMidPoint ? knobAngle(midPoint) : knobAngle(0);
  const [pointerX, pointerY] = point(valueAngle, radius - 9);
  const [markX0, markY0] = point(knobAngle(midPoint), radius + 3);
  const [markX1, markY1] = point(knobAngle(midPoint), radius + 7);

  return (
    <div className="knob">
      <span className="knob-name" id={`${id}-label`}>
        {name}
      </span>
      <div
        className={properties ? "knob-dial" : "knob-dial knob-waiting"}
        role="slider"
        tabIndex={properties ? 0 : -1}
        aria-labelledby={`${id}-label`}
        aria-valuemin={properties?.start}
        aria-valuemax={properties?.end}
        aria-valuenow={properties ? value : undefined}
        aria-valuetext={valueText}
        aria-disabled={!properties}
        data-parameter={parameter}
        data-testid={id}
        title="Drag, or use the arrow keys (Shift for larger steps); Alt-click resets"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onLostPointerCapture={endDrag}
        onDoubleClick={() => properties && state.setValue(properties.defaultValue)}
        onKeyDown={onKeyDown}
      >
        <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
          <path className="knob-track" d={arc(knobAngle(0), knobAngle(1))} />
          {properties && Math.abs(valueAngle - trackStart) > 0.5 && <path className="knob-value" d={arc(trackStart, valueAngle)} />}
          {style.midPointMark && properties && <line className="knob-mark" x1={markX0} y1={markY0} x2={markX1} y2={markY1} />}
          <circle className="knob-cap" cx={centre} cy={centre} r={radius - 6} />
          <line className="knob-pointer" x1={centre} y1={centre} x2={pointerX} y2={pointerY} />
        </svg>
      </div>
      <output className="knob-value-text" data-testid={`value-${parameter}`} aria-hidden="true">
        {valueText}
      </output>
    </div>
  );
}
