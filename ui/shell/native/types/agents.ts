// The records of the agent commands: a run's request and the messages to a running turn,
// attached images, and the agent tools' model lists and limits. Values the tools themselves
// print go on unchanged and stay `unknown` here for the readers that check them.

import type { AccessLevel, ProviderId } from "../../workspace/records";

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

/** `screenshot_preview`: the image's checked path and digest, and its thumbnail as a data URL. */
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

/** One model of Codex's list: the id is read as a text, the other members are Codex's own. */
export interface CodexModel {
  id: string | null;
  label: unknown;
  default: unknown;
  defaultEffort: unknown;
  efforts: string[];
}

/** `codex_info`: the model list, and with `usage` the account's rate limits, or why either is missing. */
export interface CodexInfo {
  models: CodexModel[];
  modelError?: string;
  limits?: { rateLimits: unknown; rateLimitsByLimitId: unknown };
  usageError?: string;
}

/** One model of Claude Code's initialize answer, its members as Claude Code sent them. */
export interface ClaudeModel {
  value: unknown;
  displayName: unknown;
  resolvedModel: unknown;
  supportsEffort: unknown;
  supportedEffortLevels: unknown;
}

/** [model id, label] of `agy_models`. */
export type AgyModelPair = [string, string];

/** `agy_usage`: the quota groups of `agy usage --json`, as the tool printed them. */
export type AgyUsageGroups = unknown[];
