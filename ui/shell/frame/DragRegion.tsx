// A strip that acts as the window's title bar. On the Mac the window has no title bar of its
// own, so pressing here drags the window and a double-click zooms it; on Linux the window keeps
// its native decorations and the strip is only a strip.

import type { ReactNode } from "react";
import { keyPlatform } from "../keys";
import { shellWindow } from "../native/shellBuiltins";

const INTERACTIVE = "button, input, select, textarea, a, [role='button'], [role='tab']";

export function DragRegion({ className, children }: { className?: string; children?: ReactNode }) {
  const mac = keyPlatform() === "mac";
  return (
    <div
      className={["drag-region", className].filter(Boolean).join(" ")}
      onMouseDown={
        mac
          ? (event) => {
              if (event.button === 0 && !(event.target as Element).closest(INTERACTIVE)) void shellWindow.startDragging().catch(() => undefined);
            }
          : undefined
      }
      onDoubleClick={
        mac
          ? (event) => {
              if (!(event.target as Element).closest(INTERACTIVE)) void shellWindow.toggleMaximize().catch(() => undefined);
            }
          : undefined
      }
    >
      {children}
    </div>
  );
}
