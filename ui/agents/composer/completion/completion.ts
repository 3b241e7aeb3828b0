// The composer's completion lists and shell history without React: the "/" list of saved,
// electrical, built-in and Claude commands, the reasons a reserved command is unavailable, the
// "@" list of workspace folders and files, and stepping through earlier shell commands.

import { fuzzyFilter } from "../../../shell/fuzzy";
import type { SavedCommand } from "../../../shell/workspace/records";
import type { ElectricalSkill } from "../../neighbours";
import type { Turn } from "../../../shell/workspace/turnRecords";
import { ELECTRICAL_COMMANDS, RESERVED_NAMES } from "../../../shell/workspace/savedCommands";
import { shortcutText } from "../../../shell/keys";

/** The word being typed when it starts with the trigger and the cursor is at its end. */
export function triggerWord(draft: string, cursor: number, trigger: "/" | "@"): { start: number; query: string } | undefined {
  if (cursor < draft.length && !/\s/.test(draft[cursor])) return undefined;
  let start = cursor;
  while (start > 0 && !/\s/.test(draft[start - 1])) start--;
  if (draft[start] !== trigger) return undefined;
  return { start, query: draft.slice(start + 1, cursor) };
}

/** What the built-in commands need to know about the moment. */
export interface CommandContext {
  /** A project is open and the thread is not in a worktree. */
  mainWorkspace: boolean;
  persistent: boolean;
  persistentOn: boolean;
  efforts: boolean;
  finishedReply: boolean;
  turns: boolean;
  running: boolean;
  repository: boolean;
  /** The draft is the command word and nothing else. */
  wholeDraft: boolean;
}

interface Builtin {
  name: string;
  hint: (c: CommandContext) => string;
  available: (c: CommandContext) => boolean;
}

const always = () => true;
const text = (value: string) => () => value;

export const BUILTINS: readonly Builtin[] = [
  { name: "browser", hint: () => `Open browser · ${shortcutText("⌘⇧B")}`, available: always },
  { name: "model", hint: text("Choose an agent and model"), available: always },
  { name: "workspace", hint: text("Choose subprojects in this folder"), available: (c) => c.mainWorkspace },
  { name: "context", hint: text("Attach a reply from another thread"), available: (c) => c.mainWorkspace },
  { name: "notes", hint: text("Edit shared workspace notes"), available: (c) => c.mainWorkspace },
  { name: "usage", hint: text("Account limits and tokens"), available: always },
  { name: "persistent", hint: (c) => (c.persistentOn ? "Return to default effort" : "Use Persistent effort"), available: (c) => c.persistent },
  { name: "plan", hint: text("Switch to planning"), available: always },
  { name: "access", hint: text("Change permissions"), available: always },
  { name: "effort", hint: text("Change reasoning effort"), available: (c) => c.efforts },
  { name: "opinion", hint: text("Get a second opinion in a new thread"), available: (c) => c.finishedReply },
  { name: "review", hint: text("Draft a request to review changes"), available: always },
  { name: "superbuild", hint: text("Write or run a deployment script"), available: always },
  { name: "pins", hint: text("View workspace context and pinned files"), available: always },
  { name: "diff", hint: text("Show Git changes"), available: always },
  { name: "files", hint: text("Browse project files"), available: always },
  { name: "terminal", hint: text("Open the terminal"), available: always },
  { name: "shell", hint: text("Run a local command inline"), available: (c) => c.wholeDraft },
  { name: "new", hint: text("Start a new thread"), available: always },
  { name: "fork", hint: text("Copy this conversation to a new thread"), available: (c) => c.turns && !c.running },
  { name: "commit", hint: text("Open the commit dialog"), available: (c) => c.repository },
  { name: "stop", hint: text("Stop this run"), available: (c) => c.running },
  { name: "commands", hint: text("Manage saved commands"), available: always },
  { name: "settings", hint: text("Open settings"), available: always },
  { name: "help", hint: text("Keyboard shortcuts and commands"), available: always },
];

export const REVIEW_TEXT = "Review the current diff for bugs and missing tests. Cite the file and line for each finding.";

const REASONS: Record<string, string> = {
  fork: "Fork a thread after its first run finishes.",
  opinion: "Choose a finished reply to get a second opinion.",
  stop: "There’s no run to stop.",
  persistent: "This model does not support Persistent effort.",
  effort: "This model has no effort setting.",
  notes: "Open the main workspace to share context.",
  context: "Open the main workspace to share context.",
  workspace: "Open the main workspace to share context.",
};

export type ReservedCall = { kind: "run"; name: string } | { kind: "unavailable"; reason: string };

/**
 * A draft that is exactly "/<reserved name>": run it, or the reason it cannot run now. The
 * electrical skill commands are prompts, not actions, so they are sent like any other text.
 */
export function reservedCall(draft: string, context: CommandContext): ReservedCall | undefined {
  const match = /^\/([a-z][a-z0-9_-]*)$/.exec(draft.trim());
  if (!match || !RESERVED_NAMES.includes(match[1]) || ELECTRICAL_COMMANDS.includes(match[1])) return undefined;
  const name = match[1];
  if (name === "ee") return { kind: "run", name };
  const builtin = BUILTINS.find((entry) => entry.name === name);
  if (builtin?.available({ ...context, wholeDraft: true })) return { kind: "run", name };
  return { kind: "unavailable", reason: REASONS[name] ?? "This command is unavailable in the current thread." };
}

export type CommandEntry =
  | { kind: "saved"; name: string; hint: string; command: SavedCommand }
  | { kind: "ee"; name: "ee"; hint: string }
  | { kind: "skill"; name: string; hint: string; skill: ElectricalSkill }
  | { kind: "builtin"; name: string; hint: string }
  | { kind: "claude"; name: string; hint: string; original: string };

export interface CommandListInput {
  query: string;
  saved: readonly SavedCommand[];
  skills: readonly ElectricalSkill[];
  context: CommandContext;
  /** Claude's own slash commands for this thread; empty for other providers. */
  claudeCommands: readonly string[];
}

const firstLine = (value: string) => value.split("\n")[0];

export function commandEntries(input: CommandListInput): CommandEntry[] {
  const entries: CommandEntry[] = [];
  const savedNames = new Set(input.saved.map((command) => command.name));
  for (const command of input.saved) {
    if (command.kind === "shell" && !input.context.wholeDraft) continue;
    entries.push({ kind: "saved", name: command.name, hint: command.description || firstLine(command.body), command });
  }
  entries.push({ kind: "ee", name: "ee", hint: "Electrical engineering · KiCad, BOM and firmware" });
  for (const skill of input.skills) {
    if (savedNames.has(skill.command)) continue;
    entries.push({ kind: "skill", name: skill.command, hint: skill.description, skill });
  }
  for (const builtin of BUILTINS) {
    if (builtin.available(input.context)) entries.push({ kind: "builtin", name: builtin.name, hint: builtin.hint(input.context) });
  }
  const taken = new Set(entries.map((entry) => entry.name));
  for (const original of new Set(input.claudeCommands)) {
    if (!/^[A-Za-z0-9_:-]+$/.test(original)) continue;
    const clash = RESERVED_NAMES.includes(original) || savedNames.has(original);
    const name = clash ? `claude:${original}` : original;
    if (taken.has(name)) continue;
    taken.add(name);
    entries.push({ kind: "claude", name, hint: "Claude Code command", original });
  }
  return fuzzyFilter(input.query, entries, (entry) => entry.name, 40);
}

/** The text sent for "/claude:<name>" when the name is one of Claude's own commands. */
export function withoutClaudePrefix(text: string, claudeCommands: readonly string[]): string {
  const match = /^\/claude:([A-Za-z0-9_:-]+)(?=\s|$)/.exec(text);
  return match && claudeCommands.includes(match[1]) ? `/${text.slice("/claude:".length)}` : text;
}

export interface MentionEntry {
  path: string;
  label: string;
  hint: string;
}

/** Up to 4 workspace folders and then files, 12 entries in all. */
export function mentionEntries(query: string, folders: readonly string[], files: readonly string[]): MentionEntry[] {
  const folderEntries = fuzzyFilter(query, folders, (path) => path, 4).map((path) => ({ path, label: `${path}/`, hint: "Subproject" }));
  const fileEntries = fuzzyFilter(query, files, (path) => path, 12 - folderEntries.length).map((path) => {
    const cut = path.lastIndexOf("/");
    return { path, label: cut < 0 ? path : path.slice(cut + 1), hint: cut < 0 ? "" : path.slice(0, cut) };
  });
  return [...folderEntries, ...fileEntries];
}

/** An open completion list: its trigger word's place in the draft, its entries and the highlighted one. */
export type Completion =
  | { kind: "/"; start: number; cursor: number; entries: CommandEntry[]; highlight: number }
  | { kind: "@"; start: number; cursor: number; entries: MentionEntry[]; highlight: number };

export function mentionText(path: string): string {
  return `@${/\s/.test(path) ? JSON.stringify(path) : path} `;
}

/** Replaces the trigger word ending at `cursor` with `insert`; answers the text and the new cursor. */
export function replaceWord(draft: string, start: number, cursor: number, insert: string): { text: string; cursor: number } {
  const text = draft.slice(0, start) + insert + draft.slice(cursor);
  return { text, cursor: start + insert.length };
}

/** The 100 most recent distinct commands of finished, not inherited shell turns, newest first. */
export function shellHistory(turns: readonly Turn[]): string[] {
  const seen: string[] = [];
  for (let i = turns.length - 1; i >= 0 && seen.length < 100; i--) {
    const turn = turns[i];
    if (!turn.shell || turn.inherited || turn.status === "running") continue;
    if (!seen.includes(turn.prompt)) seen.push(turn.prompt);
  }
  return seen;
}

export interface HistoryCursor {
  /** -1: the typed draft; 0: the newest command. */
  index: number;
  /** The draft as typed before stepping into history. */
  typed: string;
}

/** ArrowUp (older) or ArrowDown (newer); stepping past the newest brings the typed draft back. */
export function stepHistory(history: readonly string[], cursor: HistoryCursor, direction: "older" | "newer"): { cursor: HistoryCursor; draft: string } | undefined {
  const index = direction === "older" ? cursor.index + 1 : cursor.index - 1;
  if (index >= history.length || index < -1) return undefined;
  return { cursor: { ...cursor, index }, draft: index === -1 ? cursor.typed : `!${history[index]}` };
}
