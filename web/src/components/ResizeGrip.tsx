import { useRef, type PointerEvent } from "react";
import { beginResize, endResize, resize } from "../protocol/native";

function logFailure(error: unknown): void {
  console.error("Vessas: resizing the editor failed:", error);
}

/** The corner the user drags to resize the editor window. Positions are the page's own, which
    stays put while the window grows to the right and down. */
export function ResizeGrip() {
  const dragging = useRef<number | null>(null);

  const start = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    dragging.current = event.pointerId;
    beginResize({ x: event.clientX, y: event.clientY }).catch(logFailure);
    event.preventDefault();
  };
  const move = (event: PointerEvent<HTMLDivElement>) => {
    if (dragging.current !== event.pointerId) return;
    resize({ x: event.clientX, y: event.clientY }).catch(logFailure);
  };
  const end = (event: PointerEvent<HTMLDivElement>) => {
    if (dragging.current !== event.pointerId) return;
    dragging.current = null;
    endResize().catch(logFailure);
  };

  return (
    <div className="resize-grip" aria-hidden="true" title="Resize" onPointerDown={start} onPointerMove={move} onPointerUp={end} onPointerCancel={end} onLostPointerCapture={end}>
      <svg viewBox="0 0 16 16">
        <path d="M15 5 L5 15 M15 9 L9 15 M15 13 L13 15" strokeWidth="1.4" strokeLinecap="round" />
      </svg>
    </div>
  );
}
