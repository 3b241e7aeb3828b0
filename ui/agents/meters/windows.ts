// The rules the usage meters share: which limit windows count for a model, when a window is
// stale, how a window's value, reset time and label read, and the context use of a session.

import type { ProviderId, ProviderUsage } from "../../shell/workspace/records";
import { isStale, shownWindows as shownModelWindows } from "../composer/menus/modelLimits";
import type { Turn, UsageWindow } from "../../shell/workspace/turnRecords";

export { isStale, relevantWindows, shortWindowLabel as shortLabel } from "../composer/menus/modelLimits";
export { relativeTime } from "../../shell/sidebar/sidebarModel";

/** Relevant windows with a percentage that are not stale, the most used first. */
export function shownWindows(provider: ProviderId, model: string, usage: ProviderUsage | undefined, now: number): UsageWindow[] {
  return usage ? shownModelWindows(provider, model, usage.windows, now) : [];
}

/** "Reset" once passed, else the time left rounded up to minutes: "2d 3h", "4h 5m", "12m". */
export function resetText(resetsAt: number, now: number): string {
  if (resetsAt <= now) return "Reset";
  const minutes = Math.ceil((resetsAt - now) / 60_000);
  const days = Math.floor(minutes / 1440);
  const hours = Math.floor((minutes % 1440) / 60);
  const rest = minutes % 60;
  if (minutes >= 1440) return hours > 0 ? `${days}d ${hours}h` : `${days}d`;
  if (minutes >= 60) return rest > 0 ? `${Math.floor(minutes / 60)}h ${rest}m` : `${Math.floor(minutes / 60)}h`;
  return `${minutes}m`;
}

export function windowValue(window: UsageWindow, now: number): string {
  if (isStale(window, now)) return "Out of date";
  if (window.used === undefined) return window.remaining !== undefined ? `${window.remaining} left` : "—";
  return `${Math.round(window.used)}% used`;
}

export type Severity = "unreported" | "ok" | "warning" | "danger";

export function severity(used: number | undefined): Severity {
  if (used === undefined) return "unreported";
  if (used >= 95) return "danger";
  if (used >= 80) return "warning";
  return "ok";
}

export interface ContextUse {
  used: number;
  capacity: number;
  /** 0 to 100. */
  percent: number;
  compacted: boolean;
}

/** The turns of the thread's current provider session. */
export function sessionTurns(turns: readonly Turn[], provider: ProviderId, session: string | undefined): Turn[] {
  if (session === undefined) return [];
  return turns.filter((turn) => turn.provider === provider && !turn.inherited && !turn.shell && (turn.sessionId === undefined || turn.sessionId === session));
}

/** Context use from the latest turn with a context window, a finished compaction or "done". */
export function contextUse(turns: readonly Turn[]): ContextUse | undefined {
  for (let i = turns.length - 1; i >= 0; i--) {
    const turn = turns[i];
    if (!turn.contextWindow && turn.compaction !== "completed" && turn.status !== "done") continue;
    const window = turn.contextWindow;
    if (!window || window.capacity <= 0) return turn.compaction === "completed" ? { used: 0, capacity: 0, percent: 0, compacted: true } : undefined;
    return { used: window.used, capacity: window.capacity, percent: Math.min(100, (window.used / window.capacity) * 100), compacted: turn.compaction === "completed" };
  }
  return undefined;
}

/** "<1%" between 0 and 1 %, else the rounded percentage. */
export function percentText(percent: number): string {
  return percent > 0 && percent < 1 ? "<1%" : `${Math.round(percent)}%`;
}

export const NEAR_LIMIT = 85;
