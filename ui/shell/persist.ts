// Saving and loading the workspace files. Writes of one store key go through that key's chain,
// so they never overlap and land in the order they were asked for; state.json is debounced by
// 350 ms and transcripts are batched every 2 s while a run streams. Nothing is written before
// state.json has loaded, so a file this version cannot read stays untouched.

import { errorText } from "./ipc";
import { native } from "./native";
import { getWorkspace, setWorkspace, useWorkspace, type WorkspaceState } from "./store";
import { toastError } from "./toasts";
import { readTranscript, transcriptText } from "./transcriptFile";
import type { Turn } from "./turns";
import { readWorkspace, workspaceText } from "./workspaceFile";

export const STATE_KEY = "state.json";
export const STATE_SAVE_DELAY_MS = 350;
export const TRANSCRIPT_BATCH_MS = 2000;
const SAVE_TOAST_QUIET_MS = 5000;

export const transcriptKey = (threadId: string) => `threads/${threadId}.json`;

let stateTimer: ReturnType<typeof setTimeout> | undefined;
let batchTimer: ReturnType<typeof setTimeout> | undefined;
let dirty = new Set<string>();
const chains = new Map<string, Promise<boolean>>();
let saveToastQuiet = false;
let quietTimer: ReturnType<typeof setTimeout> | undefined;
const pendingTranscripts = new Map<string, Promise<void>>();

function reportSaveFailure(failure: unknown): void {
  if (saveToastQuiet) return;
  toastError("Couldn't save your workspace", failure);
  saveToastQuiet = true;
  quietTimer = setTimeout(() => {
    saveToastQuiet = false;
    quietTimer = undefined;
  }, SAVE_TOAST_QUIET_MS);
}

// Queues one write or deletion behind the previous one of the same key, whatever its outcome.
function chain(key: string, operation: () => Promise<unknown>): Promise<boolean> {
  const previous = chains.get(key) ?? Promise.resolve(true);
  const next = previous.then(async () => {
    try {
      await operation();
      return true;
    } catch (failure) {
      reportSaveFailure(failure);
      return false;
    }
  });
  chains.set(key, next);
  void next.then(() => {
    if (chains.get(key) === next) chains.delete(key);
  });
  return next;
}

function writeKey(key: string, text: string): Promise<boolean> {
  return chain(key, () => native.storeWrite(key, text));
}

/** Writes state.json now; before the workspace has loaded there is nothing to write. */
export function writeState(): Promise<boolean> {
  const state = getWorkspace();
  if (!state.loaded) return Promise.resolve(true);
  return writeKey(STATE_KEY, workspaceText(state));
}

/** Restarts the 350 ms timer whose end writes state.json. */
export function scheduleStateSave(): void {
  if (!getWorkspace().loaded) return;
  if (stateTimer !== undefined) clearTimeout(stateTimer);
  stateTimer = setTimeout(() => {
    stateTimer = undefined;
    void writeState();
  }, STATE_SAVE_DELAY_MS);
}

/** Writes every dirty transcript now; true when every write succeeded. */
export async function writeTranscripts(): Promise<boolean> {
  if (batchTimer !== undefined) clearTimeout(batchTimer);
  batchTimer = undefined;
  // Nothing is written before state.json has loaded; the dirty threads wait for it.
  if (!getWorkspace().loaded) return true;
  const ids = [...dirty];
  dirty = new Set();
  const results = await Promise.all(
    ids.map(async (threadId) => {
      const state = getWorkspace();
      const turns = state.turns[threadId];
      if (!turns || !state.threads.some((thread) => thread.id === threadId)) return true;
      const ok = await writeKey(transcriptKey(threadId), transcriptText(turns));
      // Retried by the next batch or flush; no timer of its own.
      if (!ok && getWorkspace().turns[threadId]) dirty.add(threadId);
      return ok;
    }),
  );
  return results.every(Boolean);
}

/** Marks a thread's turns for saving: at once, or with the next 2 s batch. */
export function markTranscriptDirty(threadId: string, immediate = false): Promise<boolean> | undefined {
  dirty.add(threadId);
  if (immediate) return writeTranscripts();
  batchTimer ??= setTimeout(() => {
    batchTimer = undefined;
    void writeTranscripts();
  }, TRANSCRIPT_BATCH_MS);
  return undefined;
}

/** Deletes a thread's file, after any write of it still on its way. */
export function deleteTranscript(threadId: string): Promise<boolean> {
  dirty.delete(threadId);
  if (!getWorkspace().loaded) return Promise.resolve(true);
  const key = transcriptKey(threadId);
  return chain(key, () => native.storeDelete(key));
}

/** Writes everything now and waits for every write in flight; true when all succeeded. */
export async function flushWorkspace(): Promise<boolean> {
  if (stateTimer !== undefined) clearTimeout(stateTimer);
  stateTimer = undefined;
  const own = await Promise.all([writeState(), writeTranscripts()]);
  const inFlight = await Promise.all([...chains.values()]);
  return [...own, ...inFlight].every(Boolean);
}

export const DEVICE_KEY = "device.json";
const DEVICE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** The device id stored in device.json, or undefined when there is none or it is unreadable. */
export async function readDeviceId(): Promise<string | undefined> {
  const text = await native.storeRead(DEVICE_KEY);
  if (text === null) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "string" && DEVICE_ID.test(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

/** A new device id: a random UUID in lower-case hexadecimal. */
export function newDeviceId(): string {
  return globalThis.crypto.randomUUID().toLowerCase();
}

/** Stores the device id as device.json's JSON string, through that key's write chain. */
export function writeDeviceId(id: string): Promise<boolean> {
  return writeKey(DEVICE_KEY, JSON.stringify(id));
}

const SAVED_FIELDS = ["projects", "threads", "settings", "usage", "ui", "activeThreadId", "activeProjectId"] as const;

/** Saves state.json whenever one of its fields is replaced. Answers the release function. */
export function watchWorkspace(): () => void {
  return useWorkspace.subscribe((state, previous) => {
    if (SAVED_FIELDS.some((field) => state[field] !== previous[field])) scheduleStateSave();
  });
}

async function readHome(): Promise<string> {
  try {
    const home = await native.homeDir();
    return typeof home === "string" ? home : "";
  } catch {
    return "";
  }
}

let earlyReads: { home: Promise<string>; state: Promise<string | null> } | undefined;

/** Sends the two reads the next loadWorkspace begins with, so they travel while the interface's
 *  first render runs; that load takes their answers (a later one reads again). */
export function prefetchWorkspace(): void {
  if (earlyReads) return;
  const state = native.storeRead(STATE_KEY);
  state.catch(() => undefined); // the load that takes it handles the failure
  earlyReads = { home: readHome(), state };
}

/** Reads state.json into the store; a failure leaves `loaded` false and says why. */
export async function loadWorkspace(): Promise<void> {
  const reads = earlyReads;
  earlyReads = undefined;
  setWorkspace({ home: await (reads ? reads.home : readHome()) });
  let parsed: unknown;
  try {
    const text = await (reads ? reads.state : native.storeRead(STATE_KEY));
    parsed = text === null ? null : JSON.parse(text);
  } catch (failure) {
    setWorkspace({ loaded: false, workspaceError: errorText(failure) });
    return;
  }
  const outcome = readWorkspace(parsed);
  if (!outcome.ok) {
    setWorkspace({ loaded: false, workspaceError: outcome.error });
    return;
  }
  setWorkspace({ ...outcome.fields, workspaceError: undefined, loaded: true });
  // The first write stores the normalised form, also for a workspace that had no file.
  scheduleStateSave();
  const active = outcome.fields.activeThreadId;
  if (active !== undefined) await loadTranscript(active);
}

function threadExists(state: WorkspaceState, threadId: string): boolean {
  return state.threads.some((thread) => thread.id === threadId);
}

/** Reads one thread's turns into the store; a second request joins the pending one. */
export function loadTranscript(threadId: string): Promise<void> {
  if (getWorkspace().turns[threadId]) return Promise.resolve();
  const pending = pendingTranscripts.get(threadId);
  if (pending) return pending;
  const load = (async () => {
    const threadErrors = { ...getWorkspace().threadErrors };
    if (threadId in threadErrors) {
      delete threadErrors[threadId];
      setWorkspace({ threadErrors });
    }
    let turns: Turn[] | undefined;
    let error: string | undefined;
    try {
      const text = await native.storeRead(transcriptKey(threadId));
      const session = getWorkspace().threads.find((thread) => thread.id === threadId)?.sessions?.claude;
      const outcome = readTranscript(text === null ? null : JSON.parse(text), session);
      if (outcome.ok) turns = outcome.turns;
      else error = outcome.error;
    } catch (failure) {
      error = errorText(failure);
    }
    const state = getWorkspace();
    if (state.turns[threadId] || !threadExists(state, threadId)) return;
    if (turns) setWorkspace({ turns: { ...state.turns, [threadId]: turns } });
    else setWorkspace({ threadErrors: { ...state.threadErrors, [threadId]: error ?? "" } });
  })();
  pendingTranscripts.set(threadId, load);
  void load.finally(() => pendingTranscripts.delete(threadId));
  return load;
}

/** Stops every timer and forgets queued work; tests start each case from here. */
export function resetSaveScheduler(): void {
  earlyReads = undefined;
  if (stateTimer !== undefined) clearTimeout(stateTimer);
  if (batchTimer !== undefined) clearTimeout(batchTimer);
  if (quietTimer !== undefined) clearTimeout(quietTimer);
  stateTimer = batchTimer = quietTimer = undefined;
  dirty = new Set();
  chains.clear();
  pendingTranscripts.clear();
  saveToastQuiet = false;
}
