// What a turn shows, decided without React: the items after the running-turn transforms, tool
// groups and browser captures placed among them, the running status line, the changed files,
// and the texts of elapsed time (durations, costs and token counts are in figures.ts).

import { isValidRelativePath } from "../../shell/paths";
import { askFence } from "../prompt/askBlock";
import { standsAlone } from "../render/tools";
import type { Capture } from "../../shell/serviceTypes";
import type { PendingRequest, ToolItem, Turn, TurnItem } from "../../shell/workspace/turnRecords";

// Also here for the thread view; the project overview takes them from figures.ts alone.
export { compactNumber, formatCost, formatDuration } from "../../lib/figures";

export type { Capture };

export type Entry =
  | { kind: "item"; item: TurnItem; last: boolean }
  | { kind: "group"; tools: ToolItem[]; key: string }
  | { kind: "capture"; capture: Capture };

const DIRECTIVE = '::browser-complete{title="';

/** A text that may still grow into the browser-complete directive. */
export function isDirectiveStart(text: string): boolean {
  const t = text.trim();
  if (t === "" || t.includes("\n")) return false;
  return DIRECTIVE.startsWith(t) || t.startsWith(DIRECTIVE);
}

function cutRunningText(text: string, runId: string): string {
  const prefix = `[[superbuild-${runId}:`;
  const fence = askFence(runId);
  // Runs on every streamed delta: a reply with neither marker stays as it is without a copy.
  if (!text.includes(prefix) && !text.includes(fence)) return text;
  let out = text
    .split("\n")
    .filter((line) => !line.trim().startsWith(prefix))
    .join("\n");
  const at = out.split("\n").findIndex((line) => line.trim().startsWith(fence));
  if (at >= 0) out = out.split("\n").slice(0, at).join("\n");
  return out;
}

/** The items a turn shows, each with its index in the turn (captures are placed by index). */
export function shownItems(turn: Turn): { item: TurnItem; index: number }[] {
  const running = turn.status === "running";
  const shown: { item: TurnItem; index: number }[] = [];
  turn.items.forEach((item, index) => {
    let next = item;
    if (item.kind === "text" && running) next = { ...item, text: cutRunningText(item.text, turn.id) };
    if (next.kind === "text" && next.text.trim() === "") return;
    shown.push({ item: next, index });
  });
  const last = shown[shown.length - 1];
  if (running && turn.provider === "codex" && last?.item.kind === "text" && isDirectiveStart(last.item.text)) shown.pop();
  return shown;
}

const SCREENSHOT_TOOL = "mcp__brindlex_browser__screenshot";
const isShot = (item: TurnItem | undefined) => item?.kind === "tool" && item.name === SCREENSHOT_TOOL;

/** Items, tool groups and captures in display order. */
export function turnEntries(turn: Turn, captures: readonly Capture[] = []): Entry[] {
  const shown = shownItems(turn);
  const sequence: ({ kind: "item"; item: TurnItem } | { kind: "capture"; capture: Capture })[] = [];
  const pending = [...captures].sort((a, b) => a.position - b.position);
  for (const { item, index } of shown) {
    while (pending.length && pending[0].position <= index) {
      const capture = pending[0];
      // A capture taken as a run of screenshot calls began belongs after that run's first call.
      if (capture.position === index && isShot(item) && !isShot(turn.items[index - 1])) break;
      sequence.push({ kind: "capture", capture: pending.shift() as Capture });
    }
    sequence.push({ kind: "item", item });
    while (pending.length && pending[0].position === index && isShot(item) && !isShot(turn.items[index - 1])) {
      sequence.push({ kind: "capture", capture: pending.shift() as Capture });
    }
  }
  for (const capture of pending) sequence.push({ kind: "capture", capture });

  const entries: Entry[] = [];
  const lastItem = shown[shown.length - 1]?.item;
  for (const entry of sequence) {
    if (entry.kind === "capture") {
      entries.push(entry);
      continue;
    }
    const item = entry.item;
    if (item.kind === "tool" && !standsAlone(item)) {
      const previous = entries[entries.length - 1];
      if (previous?.kind === "group") previous.tools.push(item);
      else entries.push({ kind: "group", tools: [item], key: item.id });
      continue;
    }
    entries.push({ kind: "item", item, last: item === lastItem });
  }
  return entries;
}

/** "1hr 2m 3s", with zero parts left out. */
export function formatElapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const parts = [h ? `${h}hr` : "", m ? `${m}m` : "", s ? `${s}s` : ""].filter(Boolean);
  return parts.length ? parts.join(" ") : "0s";
}

/** The running status line, or undefined once the turn has ended. */
export function runningStatus(turn: Turn, request: PendingRequest | undefined, now: number, coordinating = false): string | undefined {
  if (turn.status !== "running") return undefined;
  if (request && request.runId === turn.id) return "Waiting for you";
  if (turn.compaction === "running") return "Compacting context…";
  if (coordinating) return "Coordinating with other sessions";
  return `Working for ${formatElapsed(now - turn.startedAt)}`;
}

function relative(path: string, root: string): string | undefined {
  const base = root.replace(/\/+$/, "");
  const rel = path.startsWith("/") ? (path.startsWith(base + "/") ? path.slice(base.length + 1) : undefined) : path;
  return rel !== undefined && isValidRelativePath(rel) ? rel : undefined;
}

const EDIT_TOOL = /edit|write|replace|create_file/i;
const PATH_KEYS = ["file_path", "path", "Path", "TargetFile", "AbsolutePath", "notebook_path"];

/** Files the finished tool calls of a turn changed, relative to the working folder. */
export function turnChangedFiles(turn: Pick<Turn, "items">, root: string): string[] {
  const files: string[] = [];
  const add = (path: string | undefined) => {
    const rel = path === undefined ? undefined : relative(path, root);
    if (rel !== undefined && !files.includes(rel)) files.push(rel);
  };
  const remove = (path: string | undefined) => {
    const rel = path === undefined ? undefined : relative(path, root);
    const at = rel === undefined ? -1 : files.indexOf(rel);
    if (at >= 0) files.splice(at, 1);
  };
  for (const item of turn.items) {
    if (item.kind !== "tool" || item.status !== "done") continue;
    if (item.name === "fileChange") {
      for (const change of Array.isArray(item.input.changes) ? item.input.changes : []) {
        if (!change || typeof change !== "object") continue;
        const record = change as Record<string, unknown>;
        const path = typeof record.path === "string" ? record.path : undefined;
        const kind = record.kind && typeof record.kind === "object" ? (record.kind as Record<string, unknown>) : { type: record.kind };
        const moved = typeof kind.move_path === "string" ? kind.move_path : undefined;
        if (kind.type === "delete") remove(path);
        else if (moved) {
          remove(path);
          add(moved);
        } else add(path);
      }
      continue;
    }
    if (!EDIT_TOOL.test(item.name)) continue;
    const key = PATH_KEYS.find((name) => typeof item.input[name] === "string");
    add(key ? (item.input[key] as string) : undefined);
  }
  return files;
}

/** Pinned to the end when less than 40 pixels away from it. */
export function nearEnd(list: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return list.scrollHeight - list.scrollTop - list.clientHeight < 40;
}

/** Keys that scroll the list up and so stop it following new content. */
export const UNPIN_KEYS = new Set(["Home", "PageUp", "ArrowUp", " ", "Tab"]);

/**
 * How much of a long thread is in the document: the latest turns mount first and earlier ones
 * join, `step` at a time, while the list's top is less than `margin` visible heights away, so
 * opening a thread of thousands of turns renders only what can be seen.
 */
export const TURN_WINDOW = { first: 2, step: 6, margin: 1.5, findStep: 24 };

/** The first turn to mount when a thread of `count` turns opens. */
export function firstMountedTurn(count: number): number {
  return Math.max(0, count - TURN_WINDOW.first);
}

/** The first mounted turn once the list is at this scroll position: earlier turns join near its top. */
export function mountedFrom(from: number, list: { scrollTop: number; clientHeight: number }, step = TURN_WINDOW.step): number {
  if (from <= 0) return 0;
  return list.scrollTop < list.clientHeight * TURN_WINDOW.margin ? Math.max(0, from - step) : from;
}
