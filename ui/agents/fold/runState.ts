// The fold state of one run: scratch that streaming needs between lines, and the hand-over
// fields the runtime consumes after each batch. Kept apart from the provider folds so that they
// share it without importing each other.

import type { TurnDraft } from "./draft";
import type { ClaudeModelEntry, PendingRequest, TokenUsage, ToolStatus, UsageWindow } from "../../shell/workspace/turnRecords";

/** What one run keeps between folded lines, and what it hands over to the runtime. */
export interface RunFoldState {
  /** Set by the runtime once a stop was asked for: the run then always ends "stopped". */
  stopping?: boolean;
  shell?: boolean;
  /** Open request cards; replaced by a new array whenever it changes. */
  requests: PendingRequest[];
  // Claude streaming scratch: the message being streamed, the messages whose text or thinking
  // streamed (so the full message does not repeat them) and its block index → item id map.
  msgId?: string;
  streamed: Set<string>;
  blocks: Map<number, string>;
  /** Usage records by Claude message id or Antigravity step key, in the order first recorded. */
  usage: Map<string, TokenUsage>;
  /** Codex: the session's token total before this turn. */
  previousTotal?: TokenUsage;
  /** Claude: the session's running cost before this turn. */
  previousCost?: number;
  /** How many usage records existed at the last compaction boundary. */
  compactUsageCount: number;
  freshIds: number;
  // Hand-over fields: the runtime consumes and clears them after each batch.
  windows?: UsageWindow[];
  refresh?: boolean;
  catalog?: ClaudeModelEntry[];
  commands?: string[];
  /** Claude family id → version, learned from the catalogue or the session's model. */
  versions?: Record<string, string>;
  problem?: string;
}

export function newFoldState(fields: Partial<RunFoldState> = {}): RunFoldState {
  return {
    requests: [],
    streamed: new Set(),
    blocks: new Map(),
    usage: new Map(),
    compactUsageCount: 0,
    freshIds: 0,
    ...fields,
  };
}

/** An item id no provider id can collide with. */
export function freshId(run: RunFoldState, turnId: string): string {
  run.freshIds += 1;
  return `${turnId}:fresh:${run.freshIds}`;
}

export function putRequest(run: RunFoldState, request: PendingRequest): void {
  const i = run.requests.findIndex((r) => r.id === request.id);
  const next = run.requests.slice();
  if (i < 0) next.push(request);
  else next[i] = request;
  run.requests = next;
}

export function removeRequest(run: RunFoldState, id: unknown): void {
  if (!run.requests.some((r) => r.id === id)) return;
  run.requests = run.requests.filter((r) => r.id !== id);
}

/** Running tool items end with the turn: "error" when it failed or was stopped. */
export function closeTools(draft: TurnDraft, status: Exclude<ToolStatus, "running">): void {
  const items = draft.turn.items;
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    if (item.kind === "tool" && item.status === "running") (draft.mutable(i) as typeof item).status = status;
  }
}
