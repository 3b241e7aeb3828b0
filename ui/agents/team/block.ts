// The fenced block that ends a head's (or any coordinating thread's) reply: finding it in the
// turn's last text, checking its entries, the summary that replaces it, and the model and effort
// a worker gets for an assignment. Pure rules; the store work is in hooks.ts.

import { modelList, type ModelContext } from "../../shell/providers";
import type { AccessLevel, ModelOption } from "../../shell/workspace/records";
import { ACCESS_LEVELS } from "../../shell/providers";
import type { WorkerPair } from "../prompt/context";
import { isBlank } from "../../lib/json";
import type { AgentProvider, Turn } from "../../shell/workspace/turnRecords";

const FENCE = "```";

export const MAX_ENTRIES = 3;
export const NOTE_LIMIT = 2_000;
export const INBOX_LIMIT = 12;
export const INVALID_BLOCK = "Invalid action or unavailable recipient. Nothing sent or started.";
export const NOTHING_DONE = "No subagents started. No messages sent.";

export type Complexity = "light" | "standard" | "complex";

export interface Assignment {
  kind: "assignment";
  title: string;
  complexity?: Complexity;
  provider?: string;
  model?: string;
  reason?: string;
  prompt: string;
}

export interface Note {
  kind: "note";
  to: string;
  message: string;
}

export type BlockEntry = Assignment | Note;

/** The opening fence of a run's block. */
export function blockFence(runId: string): string {
  return `${FENCE}brindlex-${runId}`;
}

/** True when some text item of the turn holds the run's opening fence. */
export function mentionsBlock(turn: Pick<Turn, "items">, runId: string): boolean {
  const fence = blockFence(runId);
  return turn.items.some((item) => item.kind === "text" && item.text.includes(fence));
}

/** Where the last opening fence of a text starts, when it stands alone at the start of its line. */
function openingAt(text: string, fence: string): number {
  const at = text.lastIndexOf(fence);
  if (at < 0) return -1;
  const lineStart = text.lastIndexOf("\n", at - 1) + 1;
  if (text.slice(lineStart, at).trim() !== "") return -1;
  const after = text.charAt(at + fence.length);
  if (after !== "\n") return -1;
  return at;
}

/**
 * The JSON content of the block that ends the turn's last non-blank text, or undefined when
 * that text does not end with one.
 */
export function finalBlockContent(turn: Pick<Turn, "items">, runId: string): string | undefined {
  let text: string | undefined;
  for (let i = turn.items.length - 1; i >= 0; i--) {
    const item = turn.items[i];
    if (item.kind === "text" && !isBlank(item.text)) {
      text = item.text;
      break;
    }
  }
  if (text === undefined) return undefined;
  const body = text.replace(/\r\n/g, "\n").replace(/[ \t\n]+$/, "");
  const fence = blockFence(runId);
  const at = openingAt(body, fence);
  if (at < 0 || !body.endsWith(`\n${FENCE}`)) return undefined;
  const start = at + fence.length + 1;
  const end = body.length - FENCE.length - 1;
  if (end < start - 1) return undefined;
  return body.slice(start, Math.max(start, end));
}

const COMPLEXITIES = new Set(["light", "standard", "complex"]);

function textUpTo(value: unknown, limit: number): value is string {
  return typeof value === "string" && value.length <= limit;
}

function optionalText(value: unknown, limit: number): boolean {
  return value === undefined || textUpTo(value, limit);
}

function readEntry(value: unknown): BlockEntry | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const entry = value as Record<string, unknown>;
  if ("to" in entry || "message" in entry) {
    if ("title" in entry || "prompt" in entry) return undefined;
    const { to, message } = entry;
    if (typeof to !== "string" || to === "" || typeof message !== "string" || isBlank(message) || message.length > NOTE_LIMIT) return undefined;
    return { kind: "note", to, message };
  }
  const { title, complexity, provider, model, reason, prompt } = entry;
  if (!textUpTo(title, 120) || isBlank(title)) return undefined;
  if (complexity !== undefined && (typeof complexity !== "string" || !COMPLEXITIES.has(complexity))) return undefined;
  if (!optionalText(provider, 40) || !optionalText(model, 256) || !optionalText(reason, 300)) return undefined;
  if (!textUpTo(prompt, 16_000) || isBlank(prompt)) return undefined;
  const assignment: Assignment = { kind: "assignment", title, prompt };
  if (complexity !== undefined) assignment.complexity = complexity as Complexity;
  if (provider !== undefined) assignment.provider = provider as string;
  if (model !== undefined) assignment.model = model as string;
  if (reason !== undefined) assignment.reason = reason as string;
  return assignment;
}

/** The block's entries, or undefined when the block breaks a rule. */
export function parseBlock(content: string): BlockEntry[] | undefined {
  let value: unknown;
  try {
    value = JSON.parse(content);
  } catch {
    return undefined;
  }
  if (!Array.isArray(value) || value.length > MAX_ENTRIES) return undefined;
  const entries: BlockEntry[] = [];
  for (const raw of value) {
    const entry = readEntry(raw);
    if (!entry) return undefined;
    entries.push(entry);
  }
  return entries;
}

export interface StartedWorker {
  title: string;
  providerLabel: string;
  modelLabel: string;
}

/** The text that takes the block's place once it has been acted on. */
export function blockSummary(workers: readonly StartedWorker[], notes: number): string {
  const parts: string[] = [];
  if (workers.length > 0) {
    parts.push(["Delegated work", "", ...workers.map((w) => `- ${w.title} · ${w.providerLabel} / ${w.modelLabel}`)].join("\n"));
  }
  if (notes > 0) parts.push(notes === 1 ? "Sent one session message." : `Sent ${notes} session messages.`);
  return parts.length > 0 ? parts.join("\n\n") : NOTHING_DONE;
}

/** A text with the run's block (and anything after its opening fence) replaced by the summary. */
export function replaceBlock(text: string, runId: string, summary: string): string {
  const fence = blockFence(runId);
  const at = text.lastIndexOf(fence);
  if (at < 0) return text;
  const close = text.indexOf(`\n${FENCE}`, at + fence.length);
  const rest = close < 0 ? "" : text.slice(close + 1 + FENCE.length);
  return `${text.slice(0, at)}${summary}${rest}`;
}

/**
 * A reply's text as the thread view shows it: without the run's block and, while the reply
 * streams, without a trailing start of its fence ("``", "```brind" …) at the start of a line.
 */
export function withoutBlock(text: string, runId: string, streaming: boolean): string {
  const fence = blockFence(runId);
  let shown = text;
  if (shown.includes(fence)) shown = replaceBlock(shown, runId, "");
  if (streaming) {
    const lineStart = shown.lastIndexOf("\n") + 1;
    const tail = shown.slice(lineStart).trimStart();
    if (tail.length > 0 && fence.startsWith(tail)) shown = shown.slice(0, lineStart);
  }
  return shown === text ? text : shown.replace(/\s+$/, "");
}

/** The turn with the block replaced in every text item that holds it. */
export function withSummary(turn: Turn, runId: string, summary: string): Turn {
  const fence = blockFence(runId);
  let changed = false;
  const items = turn.items.map((item) => {
    if (item.kind !== "text" || !item.text.includes(fence)) return item;
    changed = true;
    return { ...item, text: replaceBlock(item.text, runId, summary) };
  });
  return changed ? { ...turn, items } : turn;
}

/** The lower of two access levels (plan < edits < auto < full). */
export function lowerAccess(a: AccessLevel, b: AccessLevel): AccessLevel {
  return ACCESS_LEVELS.indexOf(a) <= ACCESS_LEVELS.indexOf(b) ? a : b;
}

// Whole words of an id, so "gemini" does not count as "mini".
function hasWord(id: string, words: readonly string[]): boolean {
  return id
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .some((part) => words.includes(part));
}

const LIGHT_WORDS: Record<AgentProvider, readonly string[]> = {
  claude: ["haiku"],
  codex: ["luna", "mini", "spark", "nano"],
  antigravity: ["flash", "lite", "mini", "haiku", "neon"],
};

export function isLightModel(provider: AgentProvider, id: string): boolean {
  if (provider === "codex" && id === "gpt-6-luna") return true;
  return id !== "" && hasWord(id, LIGHT_WORDS[provider]);
}

function lightModel(provider: AgentProvider, models: readonly ModelOption[]): string | undefined {
  const ids = models.map((m) => m.id).filter((id) => id !== "");
  if (provider === "codex" && ids.includes("gpt-6-luna")) return "gpt-6-luna";
  return ids.find((id) => isLightModel(provider, id));
}

function standardModel(provider: AgentProvider, models: readonly ModelOption[]): string | undefined {
  const ids = models.map((m) => m.id);
  if (provider === "claude") return ids.find((id) => id === "sonnet") ?? ids.find((id) => id.startsWith("claude-sonnet-"));
  if (provider === "codex") return ids.find((id) => id === "gpt-6");
  return undefined;
}

const EFFORT_ORDER: Record<Exclude<Complexity, "complex">, string[]> = {
  light: ["low", "minimal", "medium", "none", "high"],
  standard: ["medium", "low", "high", "minimal", "none"],
};

/** The effort a worker runs its model with for a task's complexity. */
export function effortFor(complexity: Complexity, model: ModelOption | undefined, parentEffort: string): string {
  if (!model) return parentEffort === "persistent" ? "" : parentEffort;
  const order =
    complexity === "complex"
      ? [parentEffort === "persistent" ? "high" : parentEffort, "high", "medium", "low"]
      : EFFORT_ORDER[complexity];
  const supported = order.find((effort) => effort !== "" && model.efforts.includes(effort));
  if (supported !== undefined) return supported;
  return model.efforts.find((effort) => effort !== "persistent") ?? "";
}

export interface WorkerChoice {
  provider: AgentProvider;
  model: string;
  effort: string;
  reason: string;
}

export interface ParentOptions {
  provider: AgentProvider;
  model: string;
  effort: string;
}

const samePair = (provider: string, model: string) => (pair: WorkerPair) => pair.provider === provider && pair.model === model;

/**
 * The worker's provider, model and effort for an assignment: the pair the head named when it
 * was offered to the run, is still offered and is in the provider's list; otherwise the
 * parent's provider with a model picked by complexity.
 */
export function chooseWorkerModel(
  entry: Pick<Assignment, "provider" | "model" | "complexity" | "reason">,
  parent: ParentOptions,
  offeredToRun: readonly WorkerPair[],
  offeredNow: readonly WorkerPair[],
  context: ModelContext,
): WorkerChoice {
  const complexity = entry.complexity ?? "standard";
  const provider = (entry.provider ?? parent.provider) as AgentProvider;
  if (entry.model !== undefined && offeredToRun.some(samePair(provider, entry.model)) && offeredNow.some(samePair(provider, entry.model))) {
    const listed = modelList(context, provider).find((model) => model.id === entry.model);
    if (listed) {
      const reason = entry.reason?.trim();
      return {
        provider,
        model: listed.id,
        effort: effortFor(complexity, listed, parent.effort),
        reason: reason ? reason : "Selected by the parent for this assignment.",
      };
    }
  }
  const models = modelList(context, parent.provider);
  const light = lightModel(parent.provider, models);
  const standard = standardModel(parent.provider, models);
  let model: string;
  if (complexity === "complex") model = parent.model;
  else if (complexity === "light" || isLightModel(parent.provider, parent.model)) model = light ?? standard ?? parent.model;
  else model = standard ?? light ?? parent.model;
  const listed = models.find((entry) => entry.id === model);
  return {
    provider: parent.provider,
    model,
    effort: effortFor(complexity, listed, parent.effort),
    reason:
      entry.provider !== undefined || entry.model !== undefined
        ? "Requested model unavailable. Selected by complexity on the parent provider."
        : "Selected by task complexity on the parent provider.",
  };
}
