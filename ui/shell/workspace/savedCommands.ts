// Saved commands: the checks a new or edited command must pass, the built-in presets, and how
// "/<name> <arguments>" expands into the composer.

import type { SavedCommand } from "./records";

export const ELECTRICAL_COMMANDS = ["ee-build", "ee-board", "ee-route", "ee-pins", "ee-bom", "ee-model", "ee-fab"];

export const RESERVED_NAMES: readonly string[] = [
  "model", "workspace", "browser", "ee", ...ELECTRICAL_COMMANDS, "superbuild", "notes", "context", "pins", "usage",
  "persistent", "plan", "access", "effort", "opinion", "review", "diff", "files", "terminal", "shell", "new", "fork",
  "commit", "stop", "settings", "commands", "help",
];

export const PRESETS: readonly SavedCommand[] = [
  {
    name: "explain",
    kind: "message",
    description: "Trace a function or feature",
    body: "Walk me through $ARGUMENTS. Start at the entry point, follow the code, and link to the relevant lines.",
  },
  {
    name: "regression",
    kind: "message",
    description: "Reproduce a bug and cover it with a test",
    body: "Reproduce $ARGUMENTS. Add a test that fails first, make the smallest fix, and rerun the test.",
  },
  { name: "status", kind: "shell", description: "Show the branch and changed files", body: "git status --short --branch" },
];

const PLACEHOLDER = "$ARGUMENTS";

/** The first reason a command cannot be saved, or undefined. */
export function checkSavedCommand(command: SavedCommand, saved: readonly SavedCommand[], previousName?: string): string | undefined {
  const name = command.name;
  const body = command.body.trim();
  if (name === "") return "Give the command a name.";
  if (!/^[a-z][a-z0-9_-]*$/.test(name)) return "Start with a letter. Use lowercase letters, numbers, hyphens or underscores.";
  if (RESERVED_NAMES.includes(name)) return `/${name} is built in.`;
  if (name !== previousName && saved.some((entry) => entry.name === name)) return `You already have a /${name} command.`;
  if (body === "") return command.kind === "shell" ? "Enter a shell command." : "Write a message.";
  if (command.kind === "message") {
    if (body.startsWith("!")) return "Choose Shell to run a local command.";
    if (/^\/[A-Za-z0-9_:-]+(?:\s|$)/.test(body)) return "Write the message itself instead of a slash command.";
    return undefined;
  }
  if (body.startsWith("!")) return "Leave off the leading ! in shell commands.";
  if (body.includes(PLACEHOLDER)) return "Append arguments to the command in the composer.";
  return undefined;
}

/** A command as saved: name without a leading "/" and lower-cased, texts trimmed. */
export function normaliseSavedCommand(command: SavedCommand): SavedCommand {
  return {
    name: command.name.trim().replace(/^\//, "").toLowerCase(),
    kind: command.kind,
    description: command.description.trim(),
    body: command.body.trim(),
  };
}

export interface Expansion {
  text: string;
  shell: boolean;
  start: number;
  end: number;
}

export function expandSavedCommand(command: SavedCommand, args: string): Expansion {
  const given = args.trim();
  if (command.kind === "shell") {
    const text = `!${command.body}${given ? ` ${given}` : ""}`;
    return { text, shell: true, start: text.length, end: text.length };
  }
  let text: string;
  let selection: [number, number] | undefined;
  if (command.body.includes(PLACEHOLDER)) {
    if (given) text = command.body.split(PLACEHOLDER).join(given);
    else {
      text = command.body;
      const at = text.indexOf(PLACEHOLDER);
      selection = [at, at + PLACEHOLDER.length];
    }
  } else {
    text = given ? `${command.body}\n${given}` : command.body;
  }
  if (text.startsWith("!") || text.startsWith("/")) {
    text = ` ${text}`;
    if (selection) selection = [selection[0] + 1, selection[1] + 1];
  }
  const [start, end] = selection ?? [text.length, text.length];
  return { text, shell: false, start, end };
}

/** "/<name> <arguments>" of a saved command, or undefined. */
export function savedCommandCall(draft: string, saved: readonly SavedCommand[]): { command: SavedCommand; args: string } | undefined {
  const match = /^\/([a-z][a-z0-9_-]*)(?:\s+([\s\S]*))?$/.exec(draft.trim());
  if (!match) return undefined;
  const command = saved.find((entry) => entry.name === match[1]);
  return command ? { command, args: match[2] ?? "" } : undefined;
}
