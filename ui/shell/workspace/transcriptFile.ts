// The format of threads/<id>.json: a compact JSON array of the thread's turns. Reading checks
// the shape and repairs what an interrupted run left behind; writing keeps the fields the
// native usage history parses in the types it insists on, because one turn it cannot read
// hides the whole thread from the usage figures.

import { browserStatusTurns, normaliseClaudeCosts } from "./normalise";
import { isProviderId } from "../providers";
import type { Turn } from "./turnRecords";
import { isObject } from "./workspaceCheck";

export const UNRECOGNIZED_TRANSCRIPT = "Unrecognized transcript format";

export type TranscriptOutcome = { ok: true; turns: Turn[] } | { ok: false; error: string };

/** A turn still "running" on disk: the application ended during the run. */
function stopInterrupted(turn: Turn): Turn {
  if (turn.status !== "running") return turn;
  return {
    ...turn,
    status: "stopped",
    endedAt: turn.endedAt ?? turn.startedAt,
    items: turn.items.map((item) => (item.kind === "tool" && item.status === "running" ? { ...item, status: "error" } : item)),
  };
}

function isTurnList(value: unknown): value is Turn[] {
  return Array.isArray(value) && value.every((turn) => isObject(turn) && isProviderId(turn.provider) && Array.isArray(turn.items));
}

function normalised(turns: Turn[], storedClaudeSession: string | undefined, earlierUnknown: boolean): Turn[] {
  return browserStatusTurns(normaliseClaudeCosts(turns, storedClaudeSession, earlierUnknown)).map(stopInterrupted);
}

/** Reads a parsed transcript (null: no file, so no turns yet). */
export function readTranscript(value: unknown, storedClaudeSession?: string): TranscriptOutcome {
  if (value === null) return { ok: true, turns: [] };
  if (!isTurnList(value)) return { ok: false, error: UNRECOGNIZED_TRANSCRIPT };
  return { ok: true, turns: normalised(value, storedClaudeSession, false) };
}

/**
 * Reads the latest turns of a longer transcript the same way, for showing them before the rest
 * has arrived: a Claude turn whose cost share depends on a turn before them shows none yet.
 * Undefined when they are not turns: the whole file's reading then says what is wrong.
 */
export function readLatestTurns(value: unknown, storedClaudeSession?: string): Turn[] | undefined {
  return isTurnList(value) ? normalised(value, storedClaudeSession, true) : undefined;
}

function wholeCount(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.round(value) : undefined;
}

// Only turns that break the usage history's reading rules are copied; the rest go out as they are.
function storable(turn: Turn): Turn {
  let fixed: (Turn & Record<string, unknown>) | undefined;
  const edit = () => (fixed ??= { ...turn });
  if (typeof turn.model !== "string") edit().model = "";
  const started = wholeCount(turn.startedAt);
  if (started !== undefined && started !== turn.startedAt) edit().startedAt = started;
  for (const key of ["endedAt", "tokens"] as const) {
    const value: unknown = turn[key];
    if (value === undefined || value === null) continue;
    if (typeof value === "number" && Number.isInteger(value) && value >= 0) continue;
    const count = wholeCount(value);
    if (count === undefined) delete edit()[key];
    else edit()[key] = count;
  }
  return fixed ?? turn;
}

// Turns are immutable records: a change replaces the turn (and its items list), never edits it.
// So each turn's JSON text can be kept until the turn is replaced; a save while a run streams
// then encodes only the running turn instead of the whole thread. The items list and its length
// are compared as well, so a turn edited in place by mistake is still written afresh.
interface CachedText {
  items: Turn["items"];
  count: number;
  text: string;
}
const turnTexts = new WeakMap<Turn, CachedText>();

function turnText(turn: Turn): string {
  const cached = turnTexts.get(turn);
  if (cached && cached.items === turn.items && cached.count === turn.items.length) return cached.text;
  const text = JSON.stringify(storable(turn));
  turnTexts.set(turn, { items: turn.items, count: turn.items.length, text });
  return text;
}

/** The compact JSON text of a thread's transcript, as store_write sends it. */
export function transcriptText(turns: Turn[]): string {
  return "[" + turns.map(turnText).join(",") + "]";
}

