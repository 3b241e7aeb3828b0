// Account-limit windows read from the reports Claude Code and Codex send during a run, and the
// merge that folds a new report into the windows already known.

import { isObject, numberOf, objectOf, textOf, type JsonObject } from "../../lib/json";
import type { UsageWindow } from "../../shell/workspace/turnRecords";

/** A window label from a duration in minutes or a limit name. */
export function windowLabel(value: unknown, fallback: string): string {
  if (value === "five_hour" || value === "5h" || value === 300) return "5 hours";
  if (value === "seven_day" || value === "weekly" || value === 10080) return "Weekly";
  const minutes = numberOf(value);
  if (minutes !== undefined) {
    if (minutes <= 0) return fallback;
    if (minutes % 60 === 0) return minutes === 60 ? "1 hour" : `${minutes / 60} hours`;
    return `${minutes} min`;
  }
  const name = textOf(value);
  if (name !== undefined && name !== "") return name.replace(/_/g, " ");
  return fallback;
}

/** Milliseconds since the epoch from a date text, or from seconds or milliseconds. */
export function readTime(value: unknown): number | undefined {
  const n = numberOf(value);
  if (n !== undefined) {
    if (n < 0) return undefined;
    return n < 1e12 ? n * 1000 : n;
  }
  const text = textOf(value);
  if (text === undefined || text.trim() === "") return undefined;
  // Digits alone are a count of seconds or milliseconds, never a year or a day of the month.
  if (/^\s*\d+(?:\.\d+)?\s*$/.test(text)) return readTime(Number(text));
  const parsed = Date.parse(text);
  return Number.isFinite(parsed) ? parsed : undefined;
}

function percent(value: unknown): number | undefined {
  const n = numberOf(value);
  if (n === undefined || n < 0) return undefined;
  return Math.min(100, n);
}

function window(label: string, used: number | undefined, resetsAt: number | undefined, now: number, group?: string, status?: string): UsageWindow {
  const w: UsageWindow = { label, observedAt: now };
  if (group !== undefined) w.group = group;
  if (used !== undefined) w.used = used;
  if (resetsAt !== undefined) w.resetsAt = resetsAt;
  if (status !== undefined) w.status = status;
  return w;
}

/** Claude Code's `rate_limit_info`. */
export function readClaudeLimits(info: unknown, now: number): UsageWindow[] {
  if (!isObject(info)) return [];
  const type = info.rateLimitType;
  const typeLabel = windowLabel(type, "Session");
  const entries: Array<{ name: unknown; entry: JsonObject }> = [];
  const unified = info.unifiedWindows;
  if (Array.isArray(unified)) {
    for (const entry of unified) if (isObject(entry)) entries.push({ name: entry.name, entry });
  } else if (isObject(unified)) {
    for (const [name, entry] of Object.entries(unified)) if (isObject(entry)) entries.push({ name: entry.name ?? name, entry });
  } else {
    entries.push({ name: type, entry: info });
  }
  const windows: UsageWindow[] = [];
  for (const { name, entry } of entries) {
    const utilization = numberOf(entry.utilization);
    if (utilization === undefined || utilization < 0) continue;
    const label = windowLabel(name, "Session");
    let resetsAt = readTime(entry.resetsAt);
    if (resetsAt === undefined && entry !== info && label === typeLabel) resetsAt = readTime(info.resetsAt);
    windows.push(window(label, Math.min(100, utilization * 100), resetsAt, now, undefined, textOf(entry.status)));
  }
  return windows;
}

/** Codex rate limits: `rateLimitsByLimitId`, else the single `rateLimits` entry. */
export function readCodexLimits(report: unknown, now: number): UsageWindow[] {
  if (!isObject(report)) return [];
  const entries: Array<[string, JsonObject]> = [];
  const byId = objectOf(report.rateLimitsByLimitId);
  if (byId && Object.keys(byId).length > 0) {
    for (const [key, entry] of Object.entries(byId)) if (isObject(entry)) entries.push([key, entry]);
  } else if (isObject(report.rateLimits)) {
    entries.push(["codex", report.rateLimits]);
  }
  const windows: UsageWindow[] = [];
  for (const [key, entry] of entries) {
    const group = textOf(entry.limitName) ?? textOf(entry.limitId) ?? key;
    const named = group === "codex" ? undefined : group;
    for (const [slot, fallback] of [["primary", "Primary"], ["secondary", "Secondary"]] as const) {
      const w = objectOf(entry[slot]);
      if (!w) continue;
      const used = percent(w.usedPercent);
      if (used === undefined) continue;
      windows.push(window(windowLabel(w.windowDurationMins, fallback), used, readTime(w.resetsAt), now, named));
    }
  }
  return windows;
}

function sameWindow(a: UsageWindow, b: UsageWindow): boolean {
  return (a.group ?? "") === (b.group ?? "") && a.label === b.label;
}

/**
 * Folds a report into known windows. A new window without a reset time keeps a future one it
 * already had; a partial report (one from a run) leaves the windows it does not name in place.
 */
export function mergeWindows(old: readonly UsageWindow[], fresh: readonly UsageWindow[], now: number, partial: boolean, oldUpdatedAt?: number): UsageWindow[] {
  const merged = fresh.map((w) => {
    const known = old.find((o) => sameWindow(o, w));
    const next: UsageWindow = { ...w, observedAt: now };
    if (next.resetsAt === undefined && known?.resetsAt !== undefined && known.resetsAt > now) next.resetsAt = known.resetsAt;
    return next;
  });
  if (!partial) return merged;
  const kept = old
    .filter((o) => !fresh.some((w) => sameWindow(o, w)))
    .map((o) => (o.observedAt === undefined && oldUpdatedAt !== undefined ? { ...o, observedAt: oldUpdatedAt } : o));
  return [...kept, ...merged];
}

/** Antigravity's usage groups (`agy_usage`): one window per bucket, "Weekly" last in its group. */
export function readAgyLimits(groups: unknown, now: number): UsageWindow[] {
  if (!Array.isArray(groups)) return [];
  const windows: UsageWindow[] = [];
  for (const group of groups) {
    if (!isObject(group) || !Array.isArray(group.buckets)) continue;
    const name = textOf(group.name);
    const own: UsageWindow[] = [];
    for (const bucket of group.buckets) {
      if (!isObject(bucket)) continue;
      const fraction = numberOf(bucket.remaining_fraction);
      const remaining = numberOf(bucket.remaining_count) ?? numberOf(bucket.remaining);
      const hasFraction = fraction !== undefined && fraction >= 0;
      const hasCount = remaining !== undefined && remaining >= 0;
      if (!hasFraction && !hasCount) continue;
      const bucketName = textOf(bucket.name);
      const fallback = bucketName !== undefined && bucketName !== "" ? bucketName.replace(/ remaining$/, "") : "Quota";
      const used = hasFraction ? Math.min(100, Math.max(0, 100 - fraction * 100)) : undefined;
      const w = window(windowLabel(bucket.window, fallback), used, readTime(bucket.reset_time), now, name);
      if (hasCount) w.remaining = remaining;
      own.push(w);
    }
    windows.push(...own.filter((w) => w.label !== "Weekly"), ...own.filter((w) => w.label === "Weekly"));
  }
  return windows;
}
