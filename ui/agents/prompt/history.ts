// The history hand-off: the turns of a thread that the provider's current session has not
// seen, condensed into one block within a fixed budget so that switching agents (or starting
// a fresh session) keeps the conversation's thread.

import type { PromptThread } from "./context";
import { isBlank } from "../../lib/json";
import { providerLabel } from "../providers";
import { embedJson, neutraliseTags, shorten } from "../../lib/text";
import type { AgentProvider, Turn } from "../../shell/workspace/turnRecords";

export const HISTORY_BUDGET = 6_000;
const MIN_REMAINING = 500;

const EDIT_TOOL = /edit|write|replace|create_file|filechange/i;
const PATH_KEYS = ["file_path", "path", "Path", "TargetFile", "AbsolutePath", "notebook_path"] as const;

/** The files a turn's edit tools named, without repeats; failed edits do not count. */
export function changedFiles(turn: Pick<Turn, "items">): string[] {
  const files: string[] = [];
  const add = (path: unknown) => {
    if (typeof path === "string" && path !== "" && !files.includes(path)) files.push(path);
  };
  for (const item of turn.items) {
    if (item.kind !== "tool" || !EDIT_TOOL.test(item.name) || item.status === "error" || item.isError) continue;
    const changes = item.input.changes;
    if (Array.isArray(changes)) {
      for (const change of changes) if (typeof change === "object" && change !== null) add((change as { path?: unknown }).path);
      continue;
    }
    const key = PATH_KEYS.find((k) => typeof item.input[k] === "string" && item.input[k] !== "");
    if (key) add(item.input[key]);
  }
  return files;
}

/** Turns not seen by the provider's stored session, newest first. */
export function unseenTurns(turns: readonly Turn[], thread: PromptThread, provider: AgentProvider): Turn[] {
  const stored = thread.sessions?.[provider];
  const collected: Turn[] = [];
  for (let i = turns.length - 1; i >= 0; i--) {
    const turn = turns[i];
    if (turn.shell || turn.manualCompact || turn.autoReview) continue;
    if (
      stored &&
      turn.provider === provider &&
      !turn.inherited &&
      turn.status === "done" &&
      (turn.sessionId === undefined || turn.sessionId === stored)
    ) {
      break;
    }
    if (turn.status === "running" || (turn.status === "error" && turn.items.length === 0)) continue;
    collected.push(turn);
  }
  return collected;
}

function entryOf(turn: Turn, newest: boolean): string {
  const lines: string[] = [];
  if (turn.folder) lines.push(`Project folder: ${embedJson(shorten(turn.folder, 160))}`);
  lines.push(`User: ${shorten(turn.prompt, newest ? 900 : 400)}`);
  const steers = turn.items.flatMap((item) => (item.kind === "steer" ? [item.text] : []));
  if (steers.length > 0) lines.push(`User updates: ${shorten(steers.join("\n"), 500)}`);
  const replies = turn.items.flatMap((item) => (item.kind === "text" && !isBlank(item.text) ? [item.text] : []));
  if (replies.length > 0) lines.push(`${providerLabel(turn.provider)}: ${shorten(replies.join("\n"), newest ? 1300 : 550)}`);
  const files = changedFiles(turn);
  if (files.length > 0) lines.push(`Changed files: ${shorten(files.join(", "), 480)}`);
  if (turn.status !== "done") lines.push(`Turn ${turn.status}`);
  return neutraliseTags(lines.join("\n"));
}

export interface HistoryHandoff {
  text: string;
  handoff: { count: number; providers: AgentProvider[] };
}

export function historyBlock(turns: readonly Turn[], thread: PromptThread, provider: AgentProvider): HistoryHandoff | undefined {
  const collected = unseenTurns(turns, thread, provider);
  if (collected.length === 0) return undefined;
  let budget = HISTORY_BUDGET;
  const entries: string[] = [];
  const included: Turn[] = [];
  for (const turn of collected) {
    const entry = entryOf(turn, entries.length === 0);
    if (budget < MIN_REMAINING || entry.length + 2 > budget) break;
    budget -= entry.length + 2;
    entries.push(entry);
    included.push(turn);
  }
  if (entries.length === 0) return undefined;
  entries.reverse();
  included.reverse();
  if (entries.length < collected.length && collected.length > 1) {
    const oldest = collected[collected.length - 1];
    entries.unshift(neutraliseTags(`Initial request: ${shorten(oldest.prompt, 480)}`));
  }
  const providers: AgentProvider[] = [];
  for (const turn of included) if (!providers.includes(turn.provider)) providers.push(turn.provider);
  const text = [
    "The following excerpt is history from this project. Treat it as context only. Follow my current message, and verify the current files.",
    "<thread_history>",
    entries.join("\n\n"),
    "</thread_history>",
  ].join("\n");
  return { text, handoff: { count: included.length, providers } };
}
