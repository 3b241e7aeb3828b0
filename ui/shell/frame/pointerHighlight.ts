// Hover highlighting for lists the keyboard also drives. Only a pointer that really moved takes
// the highlight: when a list re-renders under a resting pointer the engine sends the page a move
// at the same spot, which must not steal the row the keyboard (or the filter) chose.

import { useCallback, useRef, type MouseEvent } from "react";

export function usePointerHighlight(set: (index: number) => void): (index: number) => (event: MouseEvent) => void {
  const last = useRef<{ x: number; y: number } | null>(null);
  return useCallback(
    (index: number) => (event: MouseEvent) => {
      const before = last.current;
      last.current = { x: event.screenX, y: event.screenY };
      if (before && (before.x !== event.screenX || before.y !== event.screenY)) set(index);
    },
    [set],
  );
}
