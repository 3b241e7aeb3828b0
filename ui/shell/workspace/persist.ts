// Saving and loading the workspace files. Writes of one store key go through that key's chain,
// so they never overlap and land in the order they were asked for; state.json is debounced by
// 350 ms and transcripts are batched every 2 s while a run streams. Nothing is written before
// state.json has loaded, so a file this version cannot read stays untouched. Opening a thread
// reads its file from the end: the latest turns show first, the whole thread joins the store last.

import { create } from "zustand";
import { errorText } from "../native/ipc";
import { native } from "../native/native";
import { getWorkspace, setWorkspace, useWorkspace, type WorkspaceState } from "./store";
import { toastError } from "../toasts";
import { readLatestTurns, readTranscript, transcriptText, type TranscriptOutcome } from "./transcriptFile";
import type { Turn } from "./turnRecords";
import { readWorkspace, workspaceText } from "./workspaceFile";
import { STATE_KEY } from "./firstReads";

export { STATE_KEY };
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

let earlyLoad: Promise<void> | undefined;

/** Starts the load the root's mount would make, before the root renders: the store takes the two
 *  reads' answers as soon as they come, so a first render after them draws the workspace in its
 *  first commit (the built page sends both reads while the entry loads). The next loadWorkspace
 *  takes this load; a later one reads again. */
export function prefetchWorkspace(): void {
  earlyLoad ??= readIntoStore(readHome(), native.storeRead(STATE_KEY));
}

/** Reads state.json into the store; a failure leaves `loaded` false and says why. */
export function loadWorkspace(): Promise<void> {
  const early = earlyLoad;
  earlyLoad = undefined;
  return early ?? readIntoStore(readHome(), native.storeRead(STATE_KEY));
}

async function readIntoStore(home: Promise<string>, state: Promise<string | null>): Promise<void> {
  state.catch(() => undefined); // handled below, once the home has come
  setWorkspace({ home: await home });
  let parsed: unknown;
  try {
    const text = await state;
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
  // The loaded workspace's tools are checked at once (the root starts the check on load), so its
  // first frame says they are being checked rather than "Set up" for a moment.
  setWorkspace({ ...outcome.fields, workspaceError: undefined, loaded: true, probing: true });
  // The first write stores the normalised form, also for a workspace that had no file.
  scheduleStateSave();
  const active = outcome.fields.activeThreadId;
  if (active !== undefined) await loadTranscript(active, true);
}

function threadExists(state: WorkspaceState, threadId: string): boolean {
  return state.threads.some((thread) => thread.id === threadId);
}

/** How many of a thread's latest turns an opening shows before the rest of its file arrives. */
export const LATEST_TURNS = 24;
/** The rest comes in parts of about this many bytes, so that no part holds up the page for long. */
export const EARLIER_TURNS_BYTES = 1_500_000;

// The latest turns of threads whose whole transcript is still on its way, by thread id. Only the
// thread view shows them; everything else (find, quotes, usage, runs, saving) waits for the
// whole thread in the workspace store, so nothing counts, searches or writes a part as all.
export const useLatestTurns = create<Record<string, Turn[]>>(() => ({}));

function forgetLatest(threadId: string): void {
  if (!(threadId in useLatestTurns.getState())) return;
  const rest = { ...useLatestTurns.getState() };
  delete rest[threadId];
  useLatestTurns.setState(rest, true);
}

// Resolves at the start of the page's `frames`-th frame from here; the first one's callbacks
// run before its paint, so the second one has painted what the page holds now. A hidden window
// draws no frames, so a while without any resolves too.
function afterFrames(frames: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 250);
    if (typeof requestAnimationFrame !== "function") return;
    const next = (left: number) =>
      requestAnimationFrame(() => {
        if (left > 1) return next(left - 1);
        clearTimeout(timer);
        resolve();
      });
    next(frames);
  });
}

// Normalising copies some turns afresh each time (a cost share filled in, say); where the fresh
// copy holds the same values, the turn already shown is kept, so its view does not render again.
function sameValues(a: Turn, b: Turn): boolean {
  if (a === b) return true;
  const keys = Object.keys(a) as (keyof Turn)[];
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

function keepShown(turns: Turn[], shown: Turn[] | undefined): Turn[] {
  if (!shown) return turns;
  const offset = turns.length - shown.length;
  if (offset < 0) return turns;
  let kept: Turn[] | undefined;
  shown.forEach((turn, i) => {
    if (turns[offset + i] === turn || !sameValues(turns[offset + i], turn)) return;
    kept ??= turns.slice();
    kept[offset + i] = turn;
  });
  return kept ?? turns;
}

function claudeSession(threadId: string): string | undefined {
  return getWorkspace().threads.find((thread) => thread.id === threadId)?.sessions?.claude;
}

function stillWanted(threadId: string): boolean {
  const state = getWorkspace();
  return !state.turns[threadId] && threadExists(state, threadId);
}

// The file's turns from its end, part by part: the latest ones are shown as soon as they are
// read, and each earlier part joins them above. Answers the whole thread read this way, or
// undefined for anything the plain whole read must judge (a damaged file, one that changed
// meanwhile, a thread gone).
async function readFromTheEnd(threadId: string): Promise<Turn[] | undefined> {
  const key = transcriptKey(threadId);
  try {
    const latest = await native.storeReadLatest(key, LATEST_TURNS);
    if (latest === null) return [];
    if (!Array.isArray(latest.turns)) return undefined;
    let raw: unknown[] = latest.turns;
    let from = latest.from;
    const show = () => {
      const fresh = readLatestTurns(raw, claudeSession(threadId));
      if (!fresh || !stillWanted(threadId)) return false;
      useLatestTurns.setState({ [threadId]: keepShown(fresh, useLatestTurns.getState()[threadId]) });
      return true;
    };
    const earlier = () => {
      const part = native.storeReadLatest(key, from, from, EARLIER_TURNS_BYTES);
      // A part asked for ahead may be left behind when the reading stops; its failure is no news.
      part.catch(() => undefined);
      return part;
    };
    if (from > 0) {
      if (!show()) return undefined;
      // The latest turns paint before anything else is read.
      await afterFrames(2);
      let next = earlier();
      for (;;) {
        const part = await next;
        if (part === null || part.version !== latest.version || !Array.isArray(part.turns) || part.from >= from) return undefined;
        raw = part.turns.concat(raw);
        from = part.from;
        if (from === 0) break;
        // The next part is on its way while this one shows; a frame goes through between parts.
        next = earlier();
        if (!show()) return undefined;
        await afterFrames(1);
      }
    }
    const outcome = readTranscript(raw, claudeSession(threadId));
    return outcome.ok ? keepShown(outcome.turns, useLatestTurns.getState()[threadId]) : undefined;
  } catch {
    return undefined;
  }
}

async function readWhole(threadId: string): Promise<TranscriptOutcome> {
  try {
    const text = await native.storeRead(transcriptKey(threadId));
    return readTranscript(text === null ? null : JSON.parse(text), claudeSession(threadId));
  } catch (failure) {
    return { ok: false, error: errorText(failure) };
  }
}

/**
 * Reads one thread's turns into the store; a second request joins the pending one. With
 * `latestFirst` (a thread being opened) the file is read from its end: its latest turns show
 * first and earlier ones join them; the promise settles once the whole thread is in the store.
 * Any trouble on the way ends in the plain read of the whole file, which says what is wrong.
 */
export function loadTranscript(threadId: string, latestFirst = false): Promise<void> {
  if (getWorkspace().turns[threadId]) return Promise.resolve();
  const pending = pendingTranscripts.get(threadId);
  if (pending) return pending;
  const load = (async () => {
    const threadErrors = { ...getWorkspace().threadErrors };
    if (threadId in threadErrors) {
      delete threadErrors[threadId];
      setWorkspace({ threadErrors });
    }
    const read = latestFirst ? await readFromTheEnd(threadId) : undefined;
    if (latestFirst && !read && !stillWanted(threadId)) return forgetLatest(threadId);
    const outcome: TranscriptOutcome = read ? { ok: true, turns: read } : await readWhole(threadId);
    forgetLatest(threadId);
    const state = getWorkspace();
    if (state.turns[threadId] || !threadExists(state, threadId)) return;
    if (outcome.ok) setWorkspace({ turns: { ...state.turns, [threadId]: outcome.turns } });
    else setWorkspace({ threadErrors: { ...state.threadErrors, [threadId]: outcome.error } });
  })();
  pendingTranscripts.set(threadId, load);
  void load.finally(() => pendingTranscripts.delete(threadId));
  return load;
}

/** Stops every timer and forgets queued work; tests start each case from here. */
export function resetSaveScheduler(): void {
  earlyLoad = undefined;
  if (stateTimer !== undefined) clearTimeout(stateTimer);
  if (batchTimer !== undefined) clearTimeout(batchTimer);
  if (quietTimer !== undefined) clearTimeout(quietTimer);
  stateTimer = batchTimer = quietTimer = undefined;
  dirty = new Set();
  chains.clear();
  pendingTranscripts.clear();
  useLatestTurns.setState({}, true);
  saveToastQuiet = false;
}
