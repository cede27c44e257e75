import { useEffect, useRef, useState } from "react";
import { animateWhileVisible, pollWhileVisible } from "../app/visibility";
import { getMetering, resetChannelClipping, type Metering } from "../protocol/native";
import { advanceMeter, decibelHeight, levelHeight, restingMeter, scaleMarksDb, type MeterBallistics } from "./meterRules";

const pollMs = 10;
const scaleColumnPx = 26;
const announceMs = 250;

type Channel = { group: 0 | 1; index: number };

/** Input and output level meters: polled every 10 ms and drawn on every animation frame, both only
    while the page can be seen. */
export function Meters() {
  const [layout, setLayout] = useState<[number, number]>([0, 0]);
  const [clipping, setClipping] = useState<boolean[][]>([[], []]);
  const canvas = useRef<HTMLCanvasElement>(null);
  const latest = useRef<{ peaks: number[][]; fresh: boolean }>({ peaks: [[], []], fresh: false });
  const meters = useRef<MeterBallistics[][]>([[], []]);
  const announced = useRef<HTMLDivElement>(null);

  // Polling: one call at a time; peaks of the polls between two frames are combined, so no
  // transient is lost when polls come faster than frames.
  useEffect(() => {
    let stopped = false;
    let inFlight = false;
    const poll = () => {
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
          setLayout((old) => (old[0] === metering[0].length && old[1] === metering[1].length ? old : [metering[0].length, metering[1].length]));
          setClipping((old) => {
            const next = metering.map((group) => group.map((channel) => channel.isClipping));
            return JSON.stringify(old) === JSON.stringify(next) ? old : next;
          });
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

  // Drawing. After a hidden spell the first frame moves the bars by at most 250 ms.
  useEffect(() => {
    let last = performance.now();
    let lastAnnounce = 0;
    return animateWhileVisible((now: number) => {
      const elapsed = Math.min(now - last, 250);
      last = now;
      const incoming = latest.current;
      meters.current = [0, 1].map((g) => {
        const peaks = incoming.peaks[g] ?? [];
        return peaks.map((peak, i) => advanceMeter(meters.current[g]?.[i] ?? restingMeter, peak, now, elapsed));
      });
      // The next poll starts a new combined peak; until it comes the bars go on toward this one.
      latest.current = { peaks: incoming.peaks, fresh: false };
      paint(canvas.current, meters.current);
      if (now - lastAnnounce > announceMs) {
        lastAnnounce = now;
        announce(announced.current, meters.current);
      }
    });
  }, []);

  const channels: Channel[] = [
    ...Array.from({ length: layout[0] }, (_, index) => ({ group: 0 as const, index })),
    ...Array.from({ length: layout[1] }, (_, index) => ({ group: 1 as const, index })),
  ];

  const reset = (channel: Channel) => {
    setClipping((old) => old.map((group, g) => group.map((clip, i) => (g === channel.group && i === channel.index ? false : clip))));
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
    element.setAttribute("aria-valuenow", String(db));
    element.setAttribute("aria-valuetext", db <= -60 ? "silent" : `${db} dB`);
  }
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
