// A strip that acts as the window's title bar. The window has no title bar of its own (the
// interface reaches its top edge and the window's buttons float over the strips), so pressing
// here and moving drags the window, and a double-click maximises it or gives it its size back.
// A drag starts only once the pointer has moved a few pixels with the button held, so a click
// and the two clicks of a double-click stay clicks of the page.

import { useEffect, useRef, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { shellWindow } from "../native/shellBuiltins";

const INTERACTIVE = "button, input, select, textarea, a, [role='button'], [role='tab']";
/** How far the pointer moves, in CSS pixels, before a press becomes a drag of the window. */
export const DRAG_THRESHOLD = 4;

function onStrip(event: ReactMouseEvent): boolean {
  return !(event.target as Element).closest(INTERACTIVE);
}

export function DragRegion({ className, children }: { className?: string; children?: ReactNode }) {
  const release = useRef<(() => void) | null>(null);
  useEffect(() => () => release.current?.(), []);

  const onMouseDown = (event: ReactMouseEvent) => {
    release.current?.();
    if (event.button !== 0 || !onStrip(event)) return;
    // No text selection starts here and runs on into the page while the pointer leaves the
    // strip before the window manager has taken the drag.
    event.preventDefault();
    if (event.detail > 1) return;
    const { screenX: x, screenY: y } = event;
    const move = (next: MouseEvent) => {
      if ((next.buttons & 1) === 0) return stop();
      if (Math.hypot(next.screenX - x, next.screenY - y) < DRAG_THRESHOLD) return;
      stop();
      void shellWindow.startDragging().catch(() => undefined);
    };
    const stop = () => {
      window.removeEventListener("mousemove", move, true);
      window.removeEventListener("mouseup", stop, true);
      release.current = null;
    };
    window.addEventListener("mousemove", move, true);
    window.addEventListener("mouseup", stop, true);
    release.current = stop;
  };

  const onDoubleClick = (event: ReactMouseEvent) => {
    if (onStrip(event)) void shellWindow.toggleMaximize().catch(() => undefined);
  };

  return (
    <div className={["drag-region", className].filter(Boolean).join(" ")} onMouseDown={onMouseDown} onDoubleClick={onDoubleClick}>
      {children}
    </div>
  );
}
