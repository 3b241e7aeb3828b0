// Usage records: the figures of a turn, or of a stored sample, that the usage views and the
// account's sync read, the samples the account service answers with, and one thread's stored
// samples of the usage history as records.

import { isObject, textOf } from "../../lib/json";
import type { Sample } from "../native/nativeTypes";
import { normaliseClaudeCosts } from "../workspace/normalise";

/** The figures of one turn, or one stored sample, that usage reads. */
export interface UsageRecord {
  provider: string;
  model?: string;
  resolvedModel?: string;
  folder?: string;
  startedAt?: number;
  endedAt?: number;
  costUsd?: number;
  sessionCostUsd?: number;
  sessionId?: string;
  tokens?: number;
  usage?: { input?: number; output?: number; cached?: number; cacheWrite?: number; reasoning?: number; total?: number };
  shell?: boolean;
  inherited?: boolean;
}

/** A usage sample as the account profile and the usage view read it. */
export interface UsageSample {
  provider: string;
  model: string;
  startedAt: number;
  endedAt: number;
  aggregate: { count: number; measured: number; priced: number };
  costUsd?: number;
  usage: { input?: number; output?: number; cached?: number; cacheWrite?: number; reasoning?: number; total?: number };
}

export const CLI_DEFAULT = "CLI default";

const orUndefined = <T,>(value: T | null | undefined): T | undefined => (value === null ? undefined : value);

/** A stored sample of `usage_history` as a usage record, null fields left out. */
function sampleRecord(sample: Sample): UsageRecord {
  const usage = isObject(sample.usage) ? (sample.usage as UsageRecord["usage"]) : undefined;
  return {
    provider: sample.provider,
    model: textOf(sample.model),
    resolvedModel: orUndefined(sample.resolvedModel),
    folder: orUndefined(sample.folder),
    startedAt: sample.startedAt,
    endedAt: orUndefined(sample.endedAt),
    costUsd: orUndefined(sample.costUsd),
    sessionCostUsd: orUndefined(sample.sessionCostUsd),
    sessionId: orUndefined(sample.sessionId),
    tokens: orUndefined(sample.tokens),
    usage,
    shell: sample.shell === true,
    inherited: sample.inherited === true,
  };
}

/** One thread's stored samples with Claude Code's running session costs turned into turn costs. */
export function threadSamples(samples: readonly Sample[], storedClaudeSession?: string): UsageRecord[] {
  return normaliseClaudeCosts(samples.map(sampleRecord), storedClaudeSession);
}
