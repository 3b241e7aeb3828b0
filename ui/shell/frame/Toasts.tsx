// The toasts at the bottom right, oldest first.

import { CircleAlert, CircleCheck, Info, X } from "lucide-react";
import { useWorkspace } from "../store";
import { dismissToast } from "../toasts";

const ICONS = { error: CircleAlert, success: CircleCheck, info: Info };

export function Toasts() {
  const toasts = useWorkspace((state) => state.toasts);
  return (
    <div className="toasts" aria-live="polite">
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
