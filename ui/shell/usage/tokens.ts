// Token usage read from any provider's usage object (Claude's snake_case, Codex's camelCase,
// Antigravity's), plus the sum and difference the turn figures are built from.

import { isObject, numberOf, type JsonObject } from "../../lib/json";
import type { TokenUsage } from "../workspace/turnRecords";

type Field = Exclude<keyof TokenUsage, "total">;
const FIELDS: readonly Field[] = ["input", "output", "cached", "cacheWrite", "reasoning"];

function count(value: unknown): number | undefined {
  const n = numberOf(value);
  return n !== undefined && n >= 0 ? n : undefined;
}

function first(source: JsonObject, keys: readonly string[]): number | undefined {
  for (const key of keys) {
    const n = count(source[key]);
    if (n !== undefined) return n;
  }
  return undefined;
}

/** Reads a usage object; an object with no total (given or derivable) yields nothing. */
export function readUsage(value: unknown): TokenUsage | undefined {
  if (!isObject(value)) return undefined;
  const input = first(value, ["input_tokens", "inputTokens"]);
  const output = first(value, ["output_tokens", "outputTokens"]);
  const cached = first(value, ["cache_read_input_tokens", "cache_read_tokens", "cached_input_tokens", "cachedInputTokens"]);
  const cacheWrite = first(value, ["cache_creation_input_tokens", "cacheWriteInputTokens"]);
  let reasoning = first(value, ["thinking_tokens", "reasoning_output_tokens", "reasoningOutputTokens"]);
  if (reasoning === undefined && isObject(value.output_tokens_details)) {
    reasoning = count(value.output_tokens_details.thinking_tokens);
  }
  let total = first(value, ["total_tokens", "totalTokens"]);
  if (total === undefined && (input !== undefined || output !== undefined)) {
    total = (input ?? 0) + (output ?? 0);
    // Claude reports cache reads and writes apart from input, so they count towards its total.
    if ("cache_read_input_tokens" in value || "cache_creation_input_tokens" in value) {
      total += (cached ?? 0) + (cacheWrite ?? 0);
    }
  }
  if (total === undefined) return undefined;
  const usage: TokenUsage = { total };
  if (input !== undefined) usage.input = input;
  if (output !== undefined) usage.output = output;
  if (cached !== undefined) usage.cached = cached;
  if (cacheWrite !== undefined) usage.cacheWrite = cacheWrite;
  if (reasoning !== undefined) usage.reasoning = reasoning;
  return usage;
}

/** Adds each field over the records that have it; no records, no sum. */
export function sumUsage(records: Iterable<TokenUsage>): TokenUsage | undefined {
  let sum: TokenUsage | undefined;
  for (const record of records) {
    if (!sum) sum = { total: 0 };
    sum.total += record.total;
    for (const field of FIELDS) {
      const n = record[field];
      if (n !== undefined) sum[field] = (sum[field] ?? 0) + n;
    }
  }
  return sum;
}

/**
 * The part of a running session total that is new since `earlier`. A missing or larger earlier
 * total means a new session, whose total is the turn's own.
 */
export function usageSince(later: TokenUsage, earlier: TokenUsage | undefined): TokenUsage {
  if (!earlier || earlier.total > later.total) return { ...later };
  const diff: TokenUsage = { total: Math.max(0, later.total - earlier.total) };
  for (const field of FIELDS) {
    const n = later[field];
    if (n !== undefined) diff[field] = Math.max(0, n - (earlier[field] ?? 0));
  }
  return diff;
}

/** A record written back in Claude's field names, so that a streamed delta can overlay it. */
export function claudeUsageFields(usage: TokenUsage): JsonObject {
  const fields: JsonObject = {};
  if (usage.input !== undefined) fields.input_tokens = usage.input;
  if (usage.output !== undefined) fields.output_tokens = usage.output;
  if (usage.cached !== undefined) fields.cache_read_input_tokens = usage.cached;
  if (usage.cacheWrite !== undefined) fields.cache_creation_input_tokens = usage.cacheWrite;
  if (usage.reasoning !== undefined) fields.thinking_tokens = usage.reasoning;
  if (usage.input === undefined && usage.output === undefined) fields.total_tokens = usage.total;
  return fields;
}
