// Sending browser actions to the native tabs: without waiting, with a notice on failure, and
// the tokened call that waits for the tab's result (60 s for a pick, 15 s for anything else).

import { directCommands } from "../shell/native/native";
import { errorText } from "../shell/native/ipc";
import { newId } from "../shell/workspace/ids";
import { toastError } from "../shell/toasts";

export const NO_ANSWER = "Browser didn’t respond. Try again.";
export const TAB_CLOSED = "The tab was closed.";

export function sendBrowserAction(id: string, op: string, extra: Record<string, unknown> = {}): Promise<null> {
  return directCommands.browserAction({ ...extra, id, op });
}

export function fireBrowserAction(id: string, op: string, extra: Record<string, unknown> = {}): void {
  sendBrowserAction(id, op, extra).catch((failure) => toastError("Browser", failure));
}

interface PendingCall {
  id: string;
  complete: (error: string, data: unknown) => void;
}

const pendingTabCalls = new Map<string, PendingCall>();

export function callBrowserTab<T = unknown>(id: string, op: string, extra: Record<string, unknown> = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const token = newId();
    const timer = setTimeout(() => complete(NO_ANSWER, null), op === "pick" ? 60_000 : 15_000);
    function complete(error: string, data: unknown) {
      if (pendingTabCalls.get(token)?.complete !== complete) return;
      pendingTabCalls.delete(token);
      clearTimeout(timer);
      if (error) reject(new Error(error));
      else resolve(data as T);
    }
    pendingTabCalls.set(token, { id, complete });
    sendBrowserAction(id, op, { ...extra, token }).catch((failure) => complete(errorText(failure) || NO_ANSWER, null));
  });
}

/** A tab's `result`: completes the call of its token when the tab matches. */
export function completeTabCall(id: string, token: string, error: string, data: unknown): void {
  const call = pendingTabCalls.get(token);
  if (call && call.id === id) call.complete(error, data);
}

/** Fails every call still waiting on this tab. */
export function failTabCalls(id: string, error: string): void {
  for (const call of [...pendingTabCalls.values()]) if (call.id === id) call.complete(error, null);
}
