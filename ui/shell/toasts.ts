// Toasts: short notices at the bottom right. At most four are shown; error toasts stay
// 7 seconds, others 3.5 seconds.

import { newId } from "./ids";
import { errorText } from "./ipc";
import type { Toast, ToastKind } from "./records";
import { getWorkspace, setWorkspace } from "./store";

const LIFETIME_MS: Record<ToastKind, number> = { info: 3500, success: 3500, error: 7000 };

/** Shows a toast; answers its id. */
export function toast(text: string, kind: ToastKind = "info", action?: Toast["action"]): string {
  const id = newId();
  const entry: Toast = action ? { id, text, kind, action } : { id, text, kind };
  setWorkspace({ toasts: [...getWorkspace().toasts.slice(-3), entry] });
  setTimeout(() => dismissToast(id), LIFETIME_MS[kind]);
  return id;
}

export function dismissToast(id: string): void {
  const toasts = getWorkspace().toasts;
  if (toasts.some((entry) => entry.id === id)) setWorkspace({ toasts: toasts.filter((entry) => entry.id !== id) });
}

/** The last three non-empty lines of a failure, joined by single spaces. */
export function failureSummary(failure: unknown): string {
  return errorText(failure)
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .slice(-3)
    .join(" ");
}

/** Error toast "<prefix>: <the failure's last three lines>". */
export function toastError(prefix: string, failure: unknown): string {
  return toast(`${prefix}: ${failureSummary(failure)}`, "error");
}
