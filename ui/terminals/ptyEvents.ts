// The one subscription to the terminals' native events, routing output and exits by terminal
// id to the handlers each terminal registers.

import { subscribe } from "../shell/events";

export type DataHandler = (bytes: Uint8Array) => void;
export type ExitHandler = () => void;

export const dataHandlers = new Map<string, DataHandler>();
export const exitHandlers = new Map<string, ExitHandler>();

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

let pending: Promise<void> | undefined;

/** Subscribes once; a failed subscription is forgotten so the next caller tries again. */
export function listenTerminalEvents(): Promise<void> {
  pending ??= (async () => {
    await subscribe("pty://data", ({ payload }) => {
      const handler = dataHandlers.get(payload.id);
      if (handler) handler(decodeBase64(payload.data));
    });
    await subscribe("pty://exit", ({ payload }) => exitHandlers.get(payload)?.());
  })().catch((failure: unknown) => {
    pending = undefined;
    throw failure;
  });
  return pending;
}

/** Tests start over. */
export function resetTerminalEvents(): void {
  pending = undefined;
  dataHandlers.clear();
  exitHandlers.clear();
}
