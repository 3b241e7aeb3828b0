// The usage view's activity: which turns a scope and range take in, their totals per agent and
// model (tokens, turns, time, estimated cost), and the chart's buckets stacked by agent.

import { CLI_DEFAULT, type UsageRecord, type UsageSample } from "./samples";
import { numberOf } from "../../lib/json";
import type { TokenUsage } from "../workspace/turnRecords";
import { sumUsage } from "./tokens";

/** A turn (or a stored sample, or an account row) with where it belongs. */
export interface ActivityTurn extends UsageRecord {
  threadId?: string;
  projectId?: string;
  /** Set on rows of other computers: one row stands for this many turns. */
  aggregate?: { count: number; measured: number; priced: number };
}

export type RangeId = "today" | "week" | "month" | "all";
export const RANGES: readonly { id: RangeId; label: string }[] = [
  { id: "today", label: "Today" },
  { id: "week", label: "7 days" },
  { id: "month", label: "30 days" },
  { id: "all", label: "All time" },
];

const DAY_MS = 86_400_000;

function midnight(at: number, daysBack = 0): number {
  const day = new Date(at);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() - daysBack).getTime();
}

/** Local midnight today, 6 or 29 days before it, or the beginning of time. */
export function rangeStart(range: RangeId, now: number): number {
  if (range === "today") return midnight(now);
  if (range === "week") return midnight(now, 6);
  if (range === "month") return midnight(now, 29);
  return -Infinity;
}

/** Turns of other computers as activity turns (they count only in the all-computers scope). */
export function remoteTurns(samples: readonly UsageSample[]): ActivityTurn[] {
  return samples.map((sample) => ({
    provider: sample.provider,
    model: sample.model,
    startedAt: sample.startedAt,
    endedAt: sample.endedAt,
    costUsd: sample.costUsd,
    usage: sample.usage,
    aggregate: sample.aggregate,
  }));
}

export interface ScopeProject {
  id: string;
  name: string;
  folders: readonly string[];
}

export interface Scope {
  id: string;
  label: string;
}

/**
 * The scopes offered: everything (every computer when the account reports others), this
 * computer, the given thread, each project and each of its workspace folders.
 */
export function scopes(projects: readonly ScopeProject[], words: { all: string; local: string }, thread?: string): Scope[] {
  const list: Scope[] = [{ id: "all", label: words.all }, { id: "local", label: words.local }];
  if (thread) list.push({ id: "thread", label: "This thread" });
  for (const project of projects) {
    list.push({ id: project.id, label: project.folders.length > 0 ? `${project.name} · All folders` : project.name });
    for (const folder of project.folders) list.push({ id: `${project.id}/${folder}`, label: `${project.name} / ${folder}` });
  }
  return list;
}

/** The turns a scope takes in; rows of other computers only count under "all". */
export function scopedTurns(turns: readonly ActivityTurn[], scope: string, thread?: string): ActivityTurn[] {
  if (scope === "all") return [...turns];
  const local = turns.filter((turn) => !turn.aggregate);
  if (scope === "local") return local;
  if (scope === "thread") return local.filter((turn) => turn.threadId === thread);
  const slash = scope.indexOf("/");
  if (slash < 0) return local.filter((turn) => turn.projectId === scope);
  const project = scope.slice(0, slash);
  const folder = scope.slice(slash + 1);
  return local.filter((turn) => turn.projectId === project && turn.folder === folder);
}

/**
 * Gives turns without a folder the folder of the turn before them in the same thread, so that a
 * thread's turns from before its project had workspace folders stay with the folder it went on in.
 */
export function carryFolders<T extends ActivityTurn>(turns: readonly T[]): T[] {
  const last = new Map<string, string>();
  return turns.map((turn) => {
    const key = turn.threadId ?? "";
    if (turn.folder) {
      last.set(key, turn.folder);
      return turn;
    }
    const previous = last.get(key);
    return previous ? { ...turn, folder: previous } : turn;
  });
}

export interface Totals {
  count: number;
  measured: number;
  priced: number;
  usage?: TokenUsage;
  cost?: number;
  time: number;
}

export interface ModelTotals extends Totals {
  model: string;
}

export interface Aggregate extends Totals {
  models: ModelTotals[];
}

const counted = (turn: ActivityTurn) => !turn.shell && !turn.inherited;

/** The turn's usage with its total taken from `tokens` when the usage has none. */
function turnUsage(turn: ActivityTurn): TokenUsage | undefined {
  const total = numberOf(turn.usage?.total) ?? numberOf(turn.tokens);
  if (total === undefined) return undefined;
  const usage: TokenUsage = { total };
  for (const field of ["input", "output", "cached", "cacheWrite", "reasoning"] as const) {
    const value = numberOf(turn.usage?.[field]);
    if (value !== undefined) usage[field] = value;
  }
  return usage;
}

function modelOf(turn: ActivityTurn): string {
  return turn.resolvedModel || turn.model || CLI_DEFAULT;
}

function totalsOf(turns: readonly ActivityTurn[]): Totals {
  const totals: Totals = { count: 0, measured: 0, priced: 0, time: 0 };
  const usages: TokenUsage[] = [];
  const costs: number[] = [];
  for (const turn of turns) {
    const usage = turnUsage(turn);
    const cost = numberOf(turn.costUsd);
    if (turn.aggregate) {
      totals.count += turn.aggregate.count;
      totals.measured += turn.aggregate.measured;
      totals.priced += turn.aggregate.priced;
    } else {
      totals.count += 1;
      if (usage) totals.measured += 1;
      if (cost !== undefined) totals.priced += 1;
    }
    if (usage) usages.push(usage);
    if (cost !== undefined) costs.push(cost);
    const started = numberOf(turn.startedAt) ?? 0;
    const ended = numberOf(turn.endedAt);
    if (ended !== undefined) totals.time += Math.max(0, ended - started);
  }
  const usage = sumUsage(usages);
  if (usage) totals.usage = usage;
  if (costs.length > 0) totals.cost = costs.reduce((a, b) => a + b, 0);
  return totals;
}

/** The counted turns started at or after `start`, of one agent when given. */
export function inRange(turns: readonly ActivityTurn[], start: number, provider?: string): ActivityTurn[] {
  return turns.filter((turn) => {
    const started = numberOf(turn.startedAt);
    return counted(turn) && started !== undefined && started >= start && (provider === undefined || turn.provider === provider);
  });
}

/** Totals of the counted turns started at or after `start`. */
export function rangeTotals(turns: readonly ActivityTurn[], start: number): Totals {
  return totalsOf(inRange(turns, start));
}

/** Totals of the turns in range, and per model, the largest token total first. */
export function aggregate(turns: readonly ActivityTurn[], start: number, provider?: string): Aggregate {
  const taken = inRange(turns, start, provider);
  const byModel = new Map<string, ActivityTurn[]>();
  for (const turn of taken) {
    const list = byModel.get(modelOf(turn));
    if (list) list.push(turn);
    else byModel.set(modelOf(turn), [turn]);
  }
  const models = [...byModel].map(([model, list]) => ({ model, ...totalsOf(list) }));
  models.sort((a, b) => (b.usage?.total ?? 0) - (a.usage?.total ?? 0));
  return { ...totalsOf(taken), models };
}

export type Metric = "tokens" | "turns";

export interface BucketValue {
  value: number;
  count: number;
  measured: number;
}

export interface Bucket {
  start: number;
  label: string;
  values: Record<string, BucketValue>;
}

const MAX_BUCKETS = 31;

const hourText = (at: number) => new Date(at).toLocaleTimeString("en-US", { hour: "numeric" });
const dayText = (at: number) => new Date(at).toLocaleDateString("en-US", { month: "short", day: "numeric" });
const monthText = (at: number) => new Date(at).toLocaleDateString("en-US", { month: "short", year: "numeric" });

/** The starts and labels of the chart's buckets for a range, oldest first. */
export function bucketFrames(range: RangeId, now: number, first?: number): { start: number; label: string }[] {
  const today = new Date(midnight(now));
  const at = (days: number, hours = 0) => new Date(today.getFullYear(), today.getMonth(), today.getDate() + days, hours).getTime();
  if (range === "today") {
    return Array.from({ length: 12 }, (_, i) => ({ start: at(0, i * 2), label: `${hourText(at(0, i * 2))} – ${hourText(at(0, i * 2 + 2))}` }));
  }
  const days = (count: number) => Array.from({ length: count }, (_, i) => ({ start: at(i - count + 1), label: dayText(at(i - count + 1)) }));
  if (range === "week") return days(7);
  if (range === "month") return days(30);
  if (first === undefined || !Number.isFinite(first)) return [];
  const firstDay = midnight(Math.min(first, now));
  if (firstDay >= at(-30)) return days(Math.round((today.getTime() - firstDay) / DAY_MS) + 1);
  const from = new Date(firstDay);
  const months = (today.getFullYear() - from.getFullYear()) * 12 + today.getMonth() - from.getMonth() + 1;
  const per = Math.ceil(months / 24);
  const frames: { start: number; label: string }[] = [];
  for (let i = 0; i < months && frames.length < MAX_BUCKETS; i += per) {
    const start = new Date(from.getFullYear(), from.getMonth() + i, 1).getTime();
    const end = new Date(from.getFullYear(), from.getMonth() + Math.min(i + per, months) - 1, 1).getTime();
    frames.push({ start, label: per === 1 ? monthText(start) : `${monthText(start)} – ${monthText(end)}` });
  }
  return frames;
}

/** Each counted turn in the last bucket that started at or before it, summed per agent. */
export function buckets(turns: readonly ActivityTurn[], range: RangeId, metric: Metric, now: number): Bucket[] {
  const taken = inRange(turns, rangeStart(range, now));
  const first = taken.reduce((low, turn) => Math.min(low, turn.startedAt as number), Infinity);
  const list: Bucket[] = bucketFrames(range, now, taken.length > 0 ? first : undefined).map((frame) => ({ ...frame, values: {} }));
  if (list.length === 0) return list;
  for (const turn of taken) {
    const started = turn.startedAt as number;
    let index = list.length - 1;
    while (index > 0 && list[index].start > started) index--;
    if (list[index].start > started) continue;
    const entry = (list[index].values[turn.provider] ??= { value: 0, count: 0, measured: 0 });
    const usage = turnUsage(turn);
    const count = turn.aggregate?.count ?? 1;
    entry.count += count;
    entry.measured += turn.aggregate ? turn.aggregate.measured : usage ? 1 : 0;
    entry.value += metric === "turns" ? count : (usage?.total ?? 0);
  }
  return list;
}

/** The labels shown under the chart: the first, the middle and the last bar. */
export function labelledBars(count: number): number[] {
  if (count === 0) return [];
  return [...new Set([0, Math.floor((count - 1) / 2), count - 1])];
}

/** The tooltip of one agent's part of a bar. */
export function barTitle(bucket: Bucket, provider: string, providerLabel: string, metric: Metric, format: (n: number) => string): string {
  const entry = bucket.values[provider];
  if (metric === "tokens" && entry && entry.measured === 0) return `${bucket.label} · ${providerLabel} tokens unavailable`;
  const value = entry?.value ?? 0;
  const partial = metric === "tokens" && entry && entry.measured < entry.count ? " (partial)" : "";
  return `${bucket.label} · ${providerLabel} ${format(value)} ${metric}${partial}`;
}

/** A total as the table shows it: "—" when nothing was reported, "*" when only some turns were. */
export function tableValue(value: number | undefined, reported: number, count: number, format: (n: number) => string): string {
  if (value === undefined || reported === 0) return "—";
  return `${format(value)}${reported < count ? "*" : ""}`;
}
