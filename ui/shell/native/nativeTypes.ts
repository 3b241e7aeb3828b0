// Records the native commands take and answer, as the page sees them in JSON. Records owned by
// the project-files, git and electrical areas are typed here only as far as the shell reads them.

import type { AccessLevel, ProviderId } from "../workspace/records";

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

/** The workspace folder of a multi-folder project that a run is about. */
export interface Focus {
  root: string;
  folder: string;
}

/** An image attached to a prompt: its path and the Base64 SHA-256 of its bytes. */
export interface Screenshot {
  path: string;
  digest: string;
}

export interface ScreenshotPreview {
  path: string;
  digest: string;
  preview: string;
}

/** The single argument of `agent_send`. */
export interface TurnRequest {
  threadId: string;
  runId: string;
  provider: ProviderId | "shell" | "superbuild";
  cwd: string;
  workspace?: Focus;
  browser?: boolean;
  promptSuggestions?: boolean;
  compact?: boolean;
  deploymentTargets?: string[];
  screenshots?: Screenshot[];
  prompt: string;
  model?: string;
  effort?: string;
  access: AccessLevel;
  resume?: string;
  binary?: string;
}

/** A message to a running turn. Request ids go back as the provider sent them: Codex's may be numbers. */
export type Control =
  | { type: "steer"; text: string }
  | { type: "approval"; id: string | number; allow: boolean }
  | { type: "answers"; id: string | number; answers: Record<string, string[]> };

export interface CodexModel {
  id: string | null;
  label: string | null;
  default: boolean | null;
  defaultEffort: string | null;
  efforts: string[];
}

export interface CodexInfo {
  models: CodexModel[];
  modelError?: string;
  limits?: { rateLimits: unknown; rateLimitsByLimitId: unknown };
  usageError?: string;
}

export interface ClaudeModel {
  value: unknown;
  displayName: unknown;
  resolvedModel: unknown;
  supportsEffort: unknown;
  supportedEffortLevels: unknown;
}

/** [model id, label] of `agy_models`. */
export type AgyModelPair = [string, string];

/** The workspace folder record of `workspace_folder`/`workspace_folders`. */
export interface WorkspaceFolderRecord {
  path: string;
  kind: string;
  repo?: unknown;
  markers?: unknown;
}

/** The part of `git_status`'s answer the shell reads. */
export interface GitStatus {
  root: string;
  files: { path: string; x: string; y: string }[];
  github?: string | null;
  remoteUrl?: string | null;
}

export interface GhAuth {
  installed: boolean;
  user?: string | null;
}

/** Tool paths of the electrical installer's `config` argument. */
export interface EeConfig {
  kicad: string;
  router: string;
  freerouting: string;
}

/** Part of a thread file's turns as the native side cuts them from its text. */
export interface LatestTurnsAnswer {
  total: number;
  from: number;
  version: string;
  turns: unknown;
}
