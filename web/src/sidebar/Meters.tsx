import { useEffect, useRef, useState } from "react";
import { browserScheduler, pollWhileVisible, whileVisible } from "../app/visibility";
import { getMetering, resetChannelClipping, type Metering } from "../protocol/native";
import { advanceMeter, decibelHeight, levelHeight, restingMeter, scaleMarksDb, type MeterBallistics } from "./meterRules";

// The plug-in holds each channel's peak until it is read, so a slower poll loses no transient: it
// only delays it. Every 30 ms (about two frames) costs a third of the messages of every 10 ms.
const pollMs = 30;
const restingStride = 4;
const restFrames = 10;
const paintMs = 30;
const scaleColumnPx = 26;
const announceMs = 250;

type Channel = { group: 0 | 1; index: number };

/** Input and output level meters: polled every 30 ms (120 ms while resting on silence) and drawn on
    animation frames while they move, both only while the page can be seen. */
export function Meters() {
  const [layout, setLayout] = useState<[number, number]>([0, 0]);
  const [clipping, setClipping] = useState<boolean[][]>([[], []]);
  const canvas = useRef<HTMLCanvasElement>(null);
  const latest = useRef<{ peaks: number[][]; fresh: boolean }>({ peaks: [[], []], fresh: false });
  const meters = useRef<MeterBallistics[][]>([[], []]);
  const announced = useRef<HTMLDivElement>(null);
  const shownLayout = useRef("0,0");
  // The drawing loop's state, shared with the poll: a sleeping loop polls less and is woken by sound.
  const asleep = useRef(false);
  const wake = useRef<() => void>(() => {});
  const shownClipping = useRef(JSON.stringify([[], []]));

  // Polling: one call at a time; peaks of the polls between two frames are combined, so no
  // transient is lost when polls come faster than frames.
  useEffect(() => {
    let stopped = false;
    let inFlight = false;
    let tick = 0;
    const poll = () => {
      // While the bars rest on silence, one tick in restingStride asks; sound wakes the rest.
      if (asleep.current && ++tick % restingStride !== 0) return;
      if (inFlight) return;
      inFlight = true;
      getMetering()
        .then((metering: Metering) => {
          if (stopped) return;
          const target = latest.current;
          const peaks = metering.map((group, g) =>
            group.map((channel, i) => (target.fresh ? Math.max(target.peaks[g]?.[i] ?? 0, channel.peakValue) : channel.peakValue)),
          );
          latest.current = { peaks, fresh: true };
          if (!isSilent(peaks)) wake.current();
          // A hundred polls a second must not re-render the component: state changes only when the
          // channels or their clip lights do.
          const nextLayout = `${metering[0].length},${metering[1].length}`;
          if (nextLayout !== shownLayout.current) {
            shownLayout.current = nextLayout;
            setLayout([metering[0].length, metering[1].length]);
          }
          const next = metering.map((group) => group.map((channel) => channel.isClipping));
          const nextClipping = JSON.stringify(next);
          if (nextClipping !== shownClipping.current) {
            shownClipping.current = nextClipping;
            setClipping(next);
          }
        })
        .catch(() => {
          // The connection is down; the bridge reconnects and the polls resume.
        })
        .finally(() => {
          inFlight = false;
        });
    };
    const stopPolling = pollWhileVisible(poll, pollMs);
    return () => {
      stopped = true;
      stopPolling();
    };
  }, []);

  // Drawing, on animation frames while the page can be seen and something moves. After a hidden
  // spell the first frame moves the bars by at most 250 ms. A frame that would paint the same
  // pixels as the last one paints nothing, and once the bars rest on silence the loop sleeps until
  // a poll brings sound: an idle editor produces no frames at all.
  useEffect(() => {
    let last = performance.now();
    let lastAnnounce = 0;
    let painted = "";
    let lastPaint = -Infinity;
    let unchangedFrames = 0;
    let cancel: (() => void) | null = null;
    let visible = false;

    const frame = (now: number) => {
      cancel = null;
      const elapsed = Math.min(now - last, 250);
      last = now;
      const incoming = latest.current;
      meters.current = [0, 1].map((g) => {
        const peaks = incoming.peaks[g] ?? [];
        return peaks.map((peak, i) => advanceMeter(meters.current[g]?.[i] ?? restingMeter, peak, now, elapsed));
      });
      // The next poll starts a new combined peak; until it comes the bars go on toward this one.
      latest.current = { peaks: incoming.peaks, fresh: false };
      const shown = signature(canvas.current, meters.current);
      // At most one paint per paintMs: the bars' ballistics are smooth at that rate, and each paint
      // costs the compositor a frame.
      if (shown !== painted && now - lastPaint >= paintMs) {
        lastPaint = now;
        painted = shown;
        unchangedFrames = 0;
        paint(canvas.current, meters.current);
      } else if (shown === painted) {
        ++unchangedFrames;
      }
      const sleeping = unchangedFrames >= restFrames && isSilent(incoming.peaks);
      if (sleeping || now - lastAnnounce > announceMs) {
        lastAnnounce = now;
        announce(announced.current, meters.current);
      }
      asleep.current = sleeping;
      if (!sleeping) cancel = browserScheduler.nextFrame(frame);
    };

    wake.current = () => {
      if (cancel !== null || !visible) return;
      asleep.current = false;
      unchangedFrames = 0;
      last = performance.now();
      cancel = browserScheduler.nextFrame(frame);
    };

    const stop = whileVisible(() => {
      visible = true;
      wake.current();
      return () => {
        visible = false;
        cancel?.();
        cancel = null;
      };
    });
    return () => {
      stop();
      wake.current = () => {};
    };
  }, []);

  const channels: Channel[] = [
    ...Array.from({ length: layout[0] }, (_, index) => ({ group: 0 as const, index })),
    ...Array.from({ length: layout[1] }, (_, index) => ({ group: 1 as const, index })),
  ];

  const reset = (channel: Channel) => {
    setClipping((old) => {
      const next = old.map((group, g) => group.map((clip, i) => (g === channel.group && i === channel.index ? false : clip)));
      shownClipping.current = JSON.stringify(next);
      return next;
    });
    resetChannelClipping({ groupIndex: channel.group, channelIndex: channel.index }).catch((error: unknown) =>
      console.error("Vessas: resetting the clip indicator failed:", error),
    );
  };

  return (
    <section className="meters" aria-label="Levels">
      <div className="meter-clips" style={{ gridTemplateColumns: columns(layout) }}>
        {channels.map((channel) => (
          <button
            key={`${channel.group}-${channel.index}`}
            type="button"
            className={clipping[channel.group]?.[channel.index] ? "clip clip-on" : "clip"}
            style={{ gridColumn: column(layout, channel) }}
            aria-label={`${channelName(channel)}: ${clipping[channel.group]?.[channel.index] ? "clipped, click to reset" : "no clipping"}`}
            onClick={() => reset(channel)}
          />
        ))}
      </div>
      <canvas ref={canvas} className="meter-canvas" data-channels={channels.length} />
      <div className="meter-names" style={{ gridTemplateColumns: columns(layout) }}>
        {layout[0] > 0 && <span style={{ gridColumn: `1 / span ${layout[0]}` }}>In</span>}
        {layout[1] > 0 && <span style={{ gridColumn: `${layout[0] + 2} / span ${layout[1]}` }}>Out</span>}
      </div>
      <div ref={announced} className="meter-values">
        {channels.map((channel) => (
          <div
            key={`${channel.group}-${channel.index}`}
            role="meter"
            aria-label={channelName(channel)}
            aria-valuemin={-60}
            aria-valuemax={0}
            aria-valuenow={-60}
            data-group={channel.group}
            data-channel={channel.index}
          />
        ))}
      </div>
    </section>
  );
}

function channelName(channel: Channel): string {
  return `${channel.group === 0 ? "Input" : "Output"} ${channel.index + 1}`;
}

// The clip buttons and the bars share one grid: input channels, the scale, output channels.
function columns(layout: [number, number]): string {
  return `repeat(${layout[0]}, 1fr) ${scaleColumnPx}px repeat(${layout[1]}, 1fr)`;
}

function column(layout: [number, number], channel: Channel): number {
  return channel.group === 0 ? channel.index + 1 : layout[0] + 2 + channel.index;
}

function announce(container: HTMLDivElement | null, meters: MeterBallistics[][]): void {
  if (!container) return;
  for (const element of container.children) {
    const g = Number((element as HTMLElement).dataset.group);
    const i = Number((element as HTMLElement).dataset.channel);
    const level = meters[g]?.[i]?.marker ?? 0;
    const db = level > 0 ? Math.max(-60, Math.round(20 * Math.log10(level))) : -60;
    // Unchanged attributes are left alone: every write is a DOM mutation for assistive technology.
    const text = db <= -60 ? "silent" : `${db} dB`;
    if (element.getAttribute("aria-valuetext") === text) continue;
    element.setAttribute("aria-valuenow", String(db));
    element.setAttribute("aria-valuetext", text);
  }
}

function isSilent(peaks: number[][]): boolean {
  return peaks.every((group) => group.every((peak) => !(peak > 0)));
}

/** What a frame would show, in quarter pixels: equal signatures paint equal pictures. */
function signature(canvas: HTMLCanvasElement | null, meters: MeterBallistics[][]): string {
  if (!canvas) return "";
  const ratio = window.devicePixelRatio || 1;
  const height = canvas.clientHeight * ratio;
  const quarters = (level: number) => Math.round(levelHeight(level) * height * 4);
  return `${canvas.clientWidth}x${canvas.clientHeight}@${ratio}:${meters
    .map((group) => group.map((meter) => `${quarters(meter.bar)},${quarters(meter.marker)},${meter.marker >= 1 ? 1 : 0}`).join(";"))
    .join("|")}`;
}

function paint(canvas: HTMLCanvasElement | null, meters: MeterBallistics[][]): void {
  if (!canvas) return;
  const ratio = window.devicePixelRatio || 1;
  const width = Math.round(canvas.clientWidth * ratio);
  const height = Math.round(canvas.clientHeight * ratio);
  if (width === 0 || height === 0) return;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext("2d");
  if (!context) return;
  context.clearRect(0, 0, width, height);

  const inputs = meters[0]?.length ?? 0;
  const outputs = meters[1]?.length ?? 0;
  const scaleWidth = scaleColumnPx * ratio;
  const columnsCount = inputs + outputs;
  if (columnsCount === 0) return;
  const barWidth = (width - scaleWidth) / columnsCount;
  const gap = Math.max(1, barWidth * 0.18);

  const xOf = (group: number, index: number) => (group === 0 ? index * barWidth : inputs * barWidth + scaleWidth + index * barWidth);

  // Scale marks across the gap between the groups, labelled in decibels.
  context.font = `${Math.round(9 * ratio)}px system-ui, sans-serif`;
  context.textAlign = "center";
  context.textBaseline = "middle";
  for (const db of scaleMarksDb) {
    const y = height - decibelHeight(db) * height;
    context.fillStyle = "rgba(232, 233, 237, 0.12)";
    context.fillRect(0, Math.round(y), width, Math.max(1, ratio * 0.5));
    context.fillStyle = "#9aa0ad";
    context.fillText(String(db), inputs * barWidth + scaleWidth / 2, Math.min(height - 5 * ratio, Math.max(5 * ratio, y)));
  }

  for (let g = 0; g < 2; ++g) {
    const group = meters[g] ?? [];
    for (let i = 0; i < group.length; ++i) {
      const meter = group[i]!;
      const x = xOf(g, i) + gap / 2;
      const w = barWidth - gap;
      context.fillStyle = "#2a2e38";
      context.fillRect(x, 0, w, height);
      const bar = levelHeight(meter.bar) * height;
      const gradient = context.createLinearGradient(0, height, 0, 0);
      gradient.addColorStop(0, "#3fb68b");
      gradient.addColorStop(decibelHeight(-12), "#8be9c8");
      gradient.addColorStop(decibelHeight(-3), "#f2c94c");
      gradient.addColorStop(1, "#f25f5c");
      context.fillStyle = gradient;
      context.fillRect(x, height - bar, w, bar);
      const marker = levelHeight(meter.marker) * height;
      if (marker > 0) {
        context.fillStyle = meter.marker >= 1 ? "#f25f5c" : "#e8e9ed";
        context.fillRect(x, Math.max(0, height - marker - ratio), w, Math.max(1, 1.5 * ratio));
      }
    }
  }
}
