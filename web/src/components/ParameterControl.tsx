import { useEffect, useSyncExternalStore } from "react";
import { formatValue, getSliderState } from "../protocol/sliders";

const resolution = 1000;

/** One parameter as a labelled slider, bound through its slider channel. A pointer drag is one
    gesture for the host; a key press is a change of its own. */
export function ParameterControl({ name }: { name: string }) {
  const state = getSliderState(name);
  const snapshot = useSyncExternalStore(
    (listener) => state.subscribe(listener),
    () => `${String(state.getValue())}|${state.getProperties()?.name ?? ""}`,
  );
  void snapshot;

  useEffect(() => state.requestInitialUpdate(), [state]);

  const properties = state.getProperties();
  if (!properties) return null;

  const id = `parameter-${name}`;
  const valueText = formatValue(state.getValue(), properties.label);

  return (
    <div className="parameter">
      <label htmlFor={id}>{properties.name}</label>
      <input
        id={id}
        type="range"
        min={0}
        max={resolution}
        step={1}
        value={Math.round(state.getNormalisedValue() * resolution)}
        aria-valuetext={valueText}
        onPointerDown={() => state.dragStarted()}
        onPointerUp={() => state.dragEnded()}
        onLostPointerCapture={() => state.dragEnded()}
        onChange={(event) => state.setNormalisedValue(Number(event.currentTarget.value) / resolution)}
      />
      <output htmlFor={id} data-testid={`value-${name}`}>
        {valueText}
      </output>
    </div>
  );
}
