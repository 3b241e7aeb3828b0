// The event channel from the native side. The native side calls one page function,
// window.__brindlexEvent(name, payloadJson), and reads its answer: true when some listener took
// the event. That answer matters for the close request: untaken, the window simply closes.

import { shellWindow } from "./shellBuiltins";

export interface DropPosition {
  x: number;
  y: number;
}

export type DragDropPayload =
  | { type: "enter"; paths: string[]; position: DropPosition }
  | { type: "over"; paths?: string[]; position: DropPosition }
  | { type: "drop"; paths: string[]; position: DropPosition }
  | { type: "leave"; paths?: string[]; position?: DropPosition };

/** Payload of every event the interface listens to, by name. */
export interface EventPayloads {
  "agent://line": { threadId: string; runId: string; line: string };
  "agent://exit": { threadId: string; runId: string; code: number | null; stderr: string };
  "pty://data": { id: string; data: string };
  "pty://exit": string;
  "ee://progress": { id: string; index: number; total: number; label: string };
  "ee://install": { tool: string; stage: string; bytes: number; total: number };
  "browser://event": unknown;
  "browser://request": { token: string; threadId: string; runId: string; name: string; args: unknown };
  "menu://settings": null;
  "shell://close-requested": Record<string, never>;
  "shell://drag-drop": DragDropPayload;
}

export type EventName = keyof EventPayloads;

export interface BrindlexEvent<K extends EventName> {
  event: K;
  payload: EventPayloads[K];
}

export type EventHandler<K extends EventName> = (event: BrindlexEvent<K>) => void;

/** Ends a subscription. */
export type Release = () => void;

type AnyHandler = (event: { event: string; payload: unknown }) => void;

declare global {
  interface Window {
    __brindlexEvent?: (name: string, payloadJson: string) => boolean;
  }
}

const listeners = new Map<string, Set<AnyHandler>>();
let installedChannel: ((name: string, payloadJson: string) => boolean) | undefined;

function parsePayload(payloadJson: unknown): unknown {
  if (typeof payloadJson !== "string") return payloadJson ?? null;
  if (payloadJson === "") return null;
  try {
    return JSON.parse(payloadJson);
  } catch {
    // A payload that is not JSON is handed over as the text it is.
    return payloadJson;
  }
}

/** Delivers one event to the local listeners; true when at least one took it. */
export function deliverEvent(name: string, payloadJson: string): boolean {
  const handlers = listeners.get(name);
  if (!handlers || handlers.size === 0) return false;
  const event = { event: name, payload: parsePayload(payloadJson) };
  for (const handler of [...handlers]) {
    try {
      handler(event);
    } catch (failure) {
      // One broken listener must not keep the event from the others.
      console.error(`Listener of ${name} failed`, failure);
    }
  }
  return true;
}

/** Puts the page function in place once; later calls leave a hand-wrapped function alone. */
export function installEventChannel(): void {
  if (typeof window === "undefined" || installedChannel) return;
  installedChannel = (name, payloadJson) => deliverEvent(name, payloadJson);
  window.__brindlexEvent = installedChannel;
}

function attach(name: string, handler: AnyHandler): Release {
  installEventChannel();
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  set.add(handler);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const current = listeners.get(name);
    current?.delete(handler);
    if (current && current.size === 0) listeners.delete(name);
  };
}

/**
 * Subscribes to one native event. Resolves, once attached, to the release function; releasing
 * removes the local handler and nothing else remains registered.
 */
export function subscribe<K extends EventName>(name: K, handler: EventHandler<K>): Promise<Release> {
  // A wrapper of its own per subscription, so the same handler subscribed twice is released twice.
  const typed = handler as unknown as AnyHandler;
  return Promise.resolve(attach(name, (event) => typed(event)));
}

export interface CloseRequest {
  /** Keeps the window open; the handler closes it later with `shellWindow.destroy()` if it wants. */
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

export type CloseHandler = (request: CloseRequest) => void | Promise<void>;

const closeHandlers = new Set<CloseHandler>();
let closeRelease: Release | undefined;

async function runCloseGuards(): Promise<void> {
  let prevented = false;
  const request: CloseRequest = {
    preventDefault: () => {
      prevented = true;
    },
    get defaultPrevented() {
      return prevented;
    },
  };
  for (const handler of [...closeHandlers]) {
    try {
      await handler(request);
    } catch (failure) {
      console.error("The close guard failed", failure);
      return;
    }
  }
  if (!prevented) await shellWindow.destroy().catch((failure) => console.error(failure));
}

/**
 * Guards the window's close request. The window closes once every guard has finished, unless
 * one of them called `preventDefault`. A guard that fails keeps the window open, so a broken
 * guard never throws unsaved work away; the next close request asks again. With no guard left
 * the request goes untaken and the native side closes the window itself.
 */
export function onCloseRequested(handler: CloseHandler): Promise<Release> {
  closeHandlers.add(handler);
  closeRelease ??= attach("shell://close-requested", () => void runCloseGuards());
  let released = false;
  return Promise.resolve(() => {
    if (released) return;
    released = true;
    closeHandlers.delete(handler);
    if (closeHandlers.size === 0 && closeRelease) {
      closeRelease();
      closeRelease = undefined;
    }
  });
}

/** Forwards the window's file drag-and-drop events (enter, over, drop, leave). */
export function onDragDrop(handler: (payload: DragDropPayload) => void): Promise<Release> {
  return subscribe("shell://drag-drop", (event) => handler(event.payload));
}

/** Forgets every listener and the installed channel; for tests that start from a clean page. */
export function resetEventChannel(): void {
  listeners.clear();
  closeHandlers.clear();
  closeRelease = undefined;
  if (typeof window !== "undefined" && window.__brindlexEvent === installedChannel) {
    delete window.__brindlexEvent;
  }
  installedChannel = undefined;
}
