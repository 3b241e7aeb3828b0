// What a sync tells the account service about this computer: its token total and its hourly
// activity rows (provider, model and figures only; no path, title or prompt), and how the
// service's answer turns back into usage samples and the top model.

import { numberOf } from "../lib/json";
import { CLI_DEFAULT, type UsageRecord, type UsageSample } from "../shell/usage/samples";

/** [hour, provider, model, turns, measured, priced, duration, cost, input, output, cached, cacheWrite, reasoning, total] */
export type ActivityRow = [number, string, string, number, number, number, number, number, ...(number | null)[]];

const USAGE_FIELDS = ["input", "output", "cached", "cacheWrite", "reasoning", "total"] as const;
const HOUR_MS = 3_600_000;
const MODEL_NAME = /^[A-Za-z0-9][A-Za-z0-9._+():@ -]{0,127}$/;

const counted = (record: UsageRecord) => !record.shell && !record.inherited;

/** The turn's token figure: its usage total, else its token count. */
function tokenFigure(record: UsageRecord): number | undefined {
  return numberOf(record.usage?.total) ?? numberOf(record.tokens);
}

/** The model a row names: the resolved model, else the chosen one, when it is a plain model id. */
export function rowModel(record: Pick<UsageRecord, "model" | "resolvedModel">): string {
  const model = record.resolvedModel || record.model;
  return typeof model === "string" && MODEL_NAME.test(model) ? model : CLI_DEFAULT;
}

/** This computer's token total over every counted turn. */
export function localTokens(records: readonly UsageRecord[]): number {
  let total = 0;
  for (const record of records) if (counted(record)) total += tokenFigure(record) ?? 0;
  return total;
}

/** One row per hour, provider and model, in that order. */
export function activityRows(records: readonly UsageRecord[]): ActivityRow[] {
  const rows = new Map<string, ActivityRow>();
  for (const record of records) {
    const started = numberOf(record.startedAt);
    if (!counted(record) || started === undefined) continue;
    const hour = Math.floor(started / HOUR_MS);
    const model = rowModel(record);
    const key = JSON.stringify([hour, record.provider, model]);
    let row = rows.get(key);
    if (!row) {
      row = [hour, record.provider, model, 0, 0, 0, 0, 0, null, null, null, null, null, null];
      rows.set(key, row);
    }
    row[3] += 1;
    const tokens = tokenFigure(record);
    if (tokens !== undefined) row[4] += 1;
    const cost = numberOf(record.costUsd);
    if (cost !== undefined) {
      row[5] += 1;
      row[7] += cost;
    }
    row[6] += Math.max(0, (numberOf(record.endedAt) ?? started) - started);
    USAGE_FIELDS.forEach((field, i) => {
      const value = field === "total" ? tokens : numberOf(record.usage?.[field]);
      if (value !== undefined) row[8 + i] = ((row[8 + i] as number | null) ?? 0) + value;
    });
  }
  return [...rows.values()].sort((a, b) => a[0] - b[0] || (a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : a[2] < b[2] ? -1 : a[2] > b[2] ? 1 : 0));
}

/** A row (ours or the service's) as a usage sample; a row of another shape gives nothing. */
export function rowSample(row: unknown): UsageSample | undefined {
  if (!Array.isArray(row) || row.length !== 14) return undefined;
  const [hour, provider, model, count, measured, priced, duration, cost] = row;
  const numbers = [hour, count, measured, priced, duration, cost].map(numberOf);
  if (numbers.some((n) => n === undefined || n < 0) || typeof provider !== "string" || typeof model !== "string") return undefined;
  const startedAt = (numbers[0] as number) * HOUR_MS;
  const usage: UsageSample["usage"] = {};
  USAGE_FIELDS.forEach((field, i) => {
    const value = numberOf(row[8 + i]);
    if (value !== undefined) usage[field] = value;
  });
  const sample: UsageSample = {
    provider,
    model,
    startedAt,
    endedAt: startedAt + (numbers[4] as number),
    aggregate: { count: numbers[1] as number, measured: numbers[2] as number, priced: numbers[3] as number },
    usage,
  };
  if ((numbers[3] as number) > 0) sample.costUsd = numbers[5] as number;
  return sample;
}

export interface TopModel {
  provider: string;
  model: string;
  turns: number;
  tokens: number;
}

/** The model with the most turns, then the most tokens, then the smaller provider-and-model text. */
export function topModel(samples: readonly UsageSample[]): TopModel | undefined {
  const groups = new Map<string, TopModel>();
  for (const sample of samples) {
    if (!sample.model || sample.model === CLI_DEFAULT) continue;
    const key = `${sample.provider}/${sample.model}`;
    const group = groups.get(key) ?? { provider: sample.provider, model: sample.model, turns: 0, tokens: 0 };
    group.turns += numberOf(sample.aggregate?.count) ?? 1;
    group.tokens += numberOf(sample.usage?.total) ?? 0;
    groups.set(key, group);
  }
  let best: [string, TopModel] | undefined;
  for (const entry of groups) {
    const [key, group] = entry;
    if (!best || group.turns > best[1].turns || (group.turns === best[1].turns && (group.tokens > best[1].tokens || (group.tokens === best[1].tokens && key < best[0])))) best = entry;
  }
  return best?.[1];
}
