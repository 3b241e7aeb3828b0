// The toasts at the bottom right, oldest first, lifted above the composer while one lies under
// them.

import { CircleAlert, CircleCheck, Info, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useWorkspace } from "../workspace/store";
import { dismissToast, toastsBottom } from "../toasts";

// The composer moves without resizing (the terminal panel opens, the window changes), so the
// place is read every frame while toasts are shown; they last seconds, the reading is two boxes.
function useToastsBottom(shown: boolean): number {
  const [bottom, setBottom] = useState(16);
  useEffect(() => {
    if (!shown) return;
    let frame = 0;
    const measure = () => {
      const boxes = [...document.querySelectorAll(".composer-dock")].map((element) => element.getBoundingClientRect());
      setBottom(toastsBottom(window.innerWidth, window.innerHeight, boxes));
      frame = requestAnimationFrame(measure);
    };
    measure();
    return () => cancelAnimationFrame(frame);
  }, [shown]);
  return bottom;
}

const ICONS = { error: CircleAlert, success: CircleCheck, info: Info };

export function Toasts() {
  const toasts = useWorkspace((state) => state.toasts);
  const bottom = useToastsBottom(toasts.length > 0);
  return (
    <div className="toasts" aria-live="polite" style={{ bottom }}>
      {toasts.map((entry) => {
        const Icon = ICONS[entry.kind];
        return (
          <div key={entry.id} className={`toast ${entry.kind}`} role={entry.kind === "error" ? "alert" : "status"}>
            <Icon size={15} aria-hidden className="toast-icon" />
            <span className="toast-text" dir="auto">{entry.text}</span>
            {entry.action ? (
              <button
                type="button"
                className="link-button"
                onClick={() => {
                  entry.action?.run();
                  dismissToast(entry.id);
                }}
              >
                {entry.action.label}
              </button>
            ) : null}
            <button type="button" className="icon-button" title="Dismiss" aria-label="Dismiss" onClick={() => dismissToast(entry.id)}>
              <X size={13} aria-hidden />
            </button>
          </div>
        );
      })}
    </div>
  );
}
