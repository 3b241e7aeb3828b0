// Toasts: short notices at the bottom right. At most four are shown; error toasts stay
// 7 seconds, others 3.5 seconds, and one that asks the person to act stays until they do (or
// dismiss it). The stack rises above the composer where it would cover it.

import { newId } from "./workspace/ids";
import { errorText } from "./native/ipc";
import type { Toast, ToastKind } from "./workspace/records";
import { getWorkspace, setWorkspace } from "./workspace/store";

const LIFETIME_MS: Record<ToastKind, number> = { info: 3500, success: 3500, error: 7000 };

/** Shows a toast; answers its id. With `stay` it waits for its action or its dismissal. */
export function toast(text: string, kind: ToastKind = "info", action?: Toast["action"], options: { stay?: boolean } = {}): string {
  const id = newId();
  const entry: Toast = action ? { id, text, kind, action } : { id, text, kind };
  setWorkspace({ toasts: [...getWorkspace().toasts.slice(-3), entry] });
  if (!options.stay) setTimeout(() => dismissToast(id), LIFETIME_MS[kind]);
  return id;
}

export function dismissToast(id: string): void {
  const toasts = getWorkspace().toasts;
  if (toasts.some((entry) => entry.id === id)) setWorkspace({ toasts: toasts.filter((entry) => entry.id !== id) });
}

/**
 * The last three non-empty lines of a failure, joined by single spaces, or kept as lines (git's
 * refusals are lists: a file per line, then what to do). git's "hint: " lines are left out
 * first: a rejected push ends in five of them, which would hide the "! [rejected]" line.
 */
export function failureSummary(failure: unknown, keepLines = false): string {
  return errorText(failure)
    .split(/\r?\n/)
    .filter((line) => !line.startsWith("hint: "))
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .slice(-3)
    .join(keepLines ? "\n" : " ");
}

/** Error toast "<prefix>: <the failure's last three lines>", on one line or as its lines. */
export function toastError(prefix: string, failure: unknown, keepLines = false): string {
  return toast(`${prefix}: ${failureSummary(failure, keepLines)}`, "error");
}

/** A box on the page, in window pixels. */
export interface PageBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const EDGE_PX = 16;
const WIDEST_PX = 440;
const CLEARANCE_PX = 8;
// Room kept above the stack for one toast, so it never rises out of the window.
const ONE_TOAST_PX = 48;

/**
 * How far above the window's bottom edge the stack sits: 16 px, or, when its column (the widest
 * toast at the right edge) lies over a composer, 8 px above the highest such composer, so a
 * toast never covers the field or its buttons. It never rises so far that one toast no longer
 * fits inside the window.
 */
export function toastsBottom(width: number, height: number, composers: readonly PageBox[]): number {
  const left = width - EDGE_PX - WIDEST_PX;
  const right = width - EDGE_PX;
  let bottom = EDGE_PX;
  for (const box of composers) {
    const shown = box.bottom > box.top && box.right > box.left && box.top < height && box.bottom > 0;
    if (!shown || box.right <= left || box.left >= right) continue;
    bottom = Math.max(bottom, height - box.top + CLEARANCE_PX);
  }
  return Math.max(EDGE_PX, Math.min(bottom, height - EDGE_PX - ONE_TOAST_PX));
}
