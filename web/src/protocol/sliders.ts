import { z } from "zod";
import { getBridge, type Bridge } from "./bridge";

// The slider channel of one parameter: the native side sends "valueChanged" and
// "propertiesChanged" on "__juce__slider<name>", the page sends "valueChanged",
// "sliderDragStarted", "sliderDragEnded" and "requestInitialUpdate" on the same event.

export const SliderProperties = z.object({
  start: z.number(),
  end: z.number(),
  skew: z.number().positive(),
  interval: z.number().nonnegative(),
  numSteps: z.number().int(),
  defaultValue: z.number(),
  name: z.string(),
  label: z.string(),
  parameterIndex: z.number().int(),
});
export type SliderProperties = z.infer<typeof SliderProperties>;

const SliderEvent = z.discriminatedUnion("eventType", [
  z.object({ eventType: z.literal("valueChanged"), value: z.number() }),
  SliderProperties.extend({ eventType: z.literal("propertiesChanged") }),
]);

/** The position 0..1 of a plain value on the range, with the range's skew. */
export function toNormalised(value: number, p: Pick<SliderProperties, "start" | "end" | "skew">): number {
  if (p.end <= p.start) return 0;
  const proportion = Math.min(1, Math.max(0, (value - p.start) / (p.end - p.start)));
  return p.skew === 1 ? proportion : Math.pow(proportion, p.skew);
}

/** The plain value at a position 0..1, snapped to the interval when there is one. */
export function fromNormalised(
  position: number,
  p: Pick<SliderProperties, "start" | "end" | "skew" | "interval">,
): number {
  const clamped = Math.min(1, Math.max(0, position));
  const proportion = p.skew === 1 || clamped === 0 ? clamped : Math.exp(Math.log(clamped) / p.skew);
  let value = p.start + (p.end - p.start) * proportion;
  if (p.interval > 0) value = p.start + p.interval * Math.round((value - p.start) / p.interval);
  return Math.min(p.end, Math.max(p.start, value));
}

/** The value as the page prints it: one decimal, none for "%" and "ms", then the unit. */
export function formatValue(value: number, label: string): string {
  const digits = label === "%" || label === "ms" ? 0 : 1;
  const text = value.toFixed(digits);
  const shown = Number(text) === 0 ? (0).toFixed(digits) : text;
  return label ? `${shown} ${label}` : shown;
}

/** What a slider needs of the bridge. */
export type SliderBridge = Pick<Bridge, "emit" | "addEventListener" | "onStatus">;

export class SliderState {
  private value = 0;
  private properties: SliderProperties | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly eventId: string;

  constructor(
    readonly name: string,
    private readonly bridge: SliderBridge = getBridge(),
  ) {
    this.eventId = `__juce__slider${name}`;
    bridge.addEventListener(this.eventId, (payload) => this.receive(payload));
    // The native side only sends changes, and the host, its automation or another page may have
    // moved the parameter while this page was away: ask for the whole state on every connection.
    bridge.onStatus((status) => {
      if (status === "connected") this.requestInitialUpdate();
    });
  }

  getValue(): number {
    return this.value;
  }

  getProperties(): SliderProperties | null {
    return this.properties;
  }

  getNormalisedValue(): number {
    return this.properties ? toNormalised(this.value, this.properties) : 0;
  }

  setNormalisedValue(position: number): void {
    if (this.properties) this.setValue(fromNormalised(position, this.properties));
  }

  setValue(value: number): void {
    this.value = value;
    this.bridge.emit(this.eventId, { eventType: "valueChanged", value });
    this.notify();
  }

  dragStarted(): void {
    this.bridge.emit(this.eventId, { eventType: "sliderDragStarted" });
  }

  dragEnded(): void {
    this.bridge.emit(this.eventId, { eventType: "sliderDragEnded" });
  }

  requestInitialUpdate(): void {
    this.bridge.emit(this.eventId, { eventType: "requestInitialUpdate" });
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private receive(payload: unknown): void {
    const event = SliderEvent.safeParse(payload);
    if (!event.success) {
      console.error(`Vessas: slider ${this.name} sent an unexpected event`, event.error.issues);
      return;
    }
    if (event.data.eventType === "valueChanged") {
      this.value = event.data.value;
    } else {
      const { eventType: _ignored, ...properties } = event.data;
      this.properties = properties;
    }
    this.notify();
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}

const states = new Map<string, SliderState>();

/** The page's one state per slider name. */
export function getSliderState(name: string): SliderState {
  let state = states.get(name);
  if (!state) {
    state = new SliderState(name);
    states.set(name, state);
  }
  return state;
}

/** The slider names the native side announced when the page connected, in its order. */
export function sliderNames(data: Record<string, unknown>): string[] {
  const names = z.array(z.string()).safeParse(data["__juce__sliders"]);
  if (!names.success) {
    console.error("Vessas: the slider list has an unexpected shape", names.error.issues);
    return [];
  }
  return names.data;
}
