// Where heads, workers and session messages hook into the runtime: the classifier that may move a
// queued prompt to a background worker, the processing of a turn's final block, a worker's report
// to its parent and the automatic inbox review. Until that work is plugged in (`setTeamHooks`)
// the hooks do nothing: no prompt is classified, no block is acted on, no report is made.
// The worker model pairs a head may choose from are computed here for the head's prompt.

import type { ToolProbe } from "../../shell/native/nativeTypes";
import { PROVIDERS, modelList, type ModelContext } from "../../shell/providers";
import type { ProviderId, QueueItem } from "../../shell/workspace/records";
import type { WorkerPair } from "../prompt/context";
import type { RunState } from "./runTable";
import type { Turn } from "../../shell/workspace/turnRecords";

export interface TurnEnd {
  threadId: string;
  run: RunState;
  turn: Turn;
  /** The turn is not "done", has denials or asked a question. */
  attention: boolean;
}

export interface TeamHooks {
  /** A prompt was queued behind a busy run; the classifier may take it to a worker. */
  offerQueued(threadId: string, item: QueueItem): void;
  /** Acts on the final block of a finished turn; answers the turn to keep. */
  processTurnEnd(end: TurnEnd): Turn;
  /** A worker's run ended with nothing to follow, or its question was dismissed. */
  reportToParent(workerId: string, outcome?: "cancelled"): void;
  /** Starts watching threads for automatic inbox review; answers the release function. */
  watchAutoReview(): () => void;
}

const absent: TeamHooks = {
  offerQueued: () => {},
  processTurnEnd: (end) => end.turn,
  reportToParent: () => {},
  watchAutoReview: () => () => {},
};

let hooks: TeamHooks = absent;

export function teamHooks(): TeamHooks {
  return hooks;
}

export function setTeamHooks(next: Partial<TeamHooks> | undefined): void {
  hooks = next ? { ...absent, ...next } : absent;
}

/** Queued items a classifier is looking at; the queue does not start them meanwhile. */
export const classifying = new Set<string>();

type PairContext = ModelContext & { tools: ToolProbe[]; modelErrors: Partial<Record<ProviderId, string>> };

function toolFound(context: PairContext, provider: ProviderId): boolean {
  const bin = PROVIDERS.find((entry) => entry.id === provider)?.bin;
  return context.tools.some((tool) => tool.name === bin && !!tool.path);
}

/**
 * Worker model pairs offered to a head: its own provider's models, and other providers' only
 * when context is shared, their model list loaded without error and their tool was found.
 */
export function offeredWorkerPairs(context: PairContext, own: ProviderId, sharing: boolean): WorkerPair[] {
  const pairs: WorkerPair[] = [];
  for (const { id: provider } of PROVIDERS) {
    if (provider !== own && (!sharing || context.modelErrors[provider] !== undefined || !toolFound(context, provider))) continue;
    for (const model of modelList(context, provider)) {
      if (model.id !== "" && model.family !== "Custom") pairs.push({ provider, model: model.id });
    }
  }
  return pairs;
}
