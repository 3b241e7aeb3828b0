// The records of the application core's commands: the storage folder (a thread file's latest
// turns, the usage history), the installed tools and applications, and the desktop shell's
// built-in dialogs.

/** One element of `env_check`'s answer. */
export interface ToolProbe {
  name: "claude" | "codex" | "agy" | "git" | "gh";
  path: string | null;
  version: string | null;
  promptSuggestions: boolean;
}

/** An editor or terminal application of `list_apps`. */
export interface AppEntry {
  id: string;
  name: string;
}

/** The usage projection of one stored turn (`usage_history`). */
export interface Sample {
  folder: string | null;
  provider: string;
  model: string;
  resolvedModel: string | null;
  startedAt: number;
  endedAt: number | null;
  costUsd: number | null;
  sessionCostUsd: number | null;
  sessionId: string | null;
  tokens: number | null;
  usage: unknown;
  inherited: boolean | null;
  shell: boolean | null;
}

export type UsageHistory = Record<string, Sample[]>;

/** Part of a thread file's turns as the native side cuts them from its text. */
export interface LatestTurnsAnswer {
  total: number;
  from: number;
  version: string;
  /** The turns as the file holds them; the reader checks them as it checks a whole file. */
  turns: unknown;
}

/** `shell_dialog_open`'s options. */
export type OpenDialogOptions = {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
};

export type MessageKind = "info" | "warning" | "error";

/** `shell_dialog_message`'s options. */
export type MessageDialogOptions = {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
};
