// What the project overview shows, decided without React: the activity panel's totals and daily
// bars, the ages and states of recent threads, the Superbuild lines and the rows of the dev
// servers panel.

import { buckets, rangeStart, rangeTotals, tableValue, type ActivityTurn } from "../../shell/usage/activity";
import { compactNumber, formatCost, formatDuration } from "../../lib/figures";
import { superbuildPlatform } from "../../shell/superbuild/superbuild";
import { baseName } from "../../shell/paths";
import { providerInfo, isProviderId } from "../../shell/providers";
import type { Project, Superbuild, Thread } from "../../shell/workspace/records";

export type Period = "week" | "month";
export const PERIODS: readonly { id: Period; label: string }[] = [
  { id: "week", label: "7 days" },
  { id: "month", label: "30 days" },
];

const thousands = (n: number) => n.toLocaleString("en-US");

export interface ActivityFigures {
  tokens: string;
  turns: string;
  time: string;
  cost: string;
  /** Some turns lack a token count, or only some have a cost. */
  partial: boolean;
  count: number;
}

/** The period's totals as the panel writes them. */
export function activityFigures(turns: readonly ActivityTurn[], period: Period, now: number): ActivityFigures {
  const totals = rangeTotals(turns, rangeStart(period, now));
  return {
    tokens: tableValue(totals.usage?.total, totals.measured, totals.count, compactNumber),
    turns: thousands(totals.count),
    time: totals.count > 0 ? formatDuration(totals.time) : "—",
    cost: tableValue(totals.cost, totals.priced, totals.count, formatCost),
    partial: totals.measured < totals.count || (totals.priced > 0 && totals.priced < totals.count),
    count: totals.count,
  };
}

export const BAR_HEIGHT = 66;

export interface DayBar {
  start: number;
  tokens: number;
  turns: number;
  /** Pixels: at least 2, the share of the period's busiest day of 66 otherwise. */
  height: number;
  filled: boolean;
  /** Under the bar: the short weekday (7 days) or the day of the month on every seventh (30 days). */
  label: string;
  /** "Thu, Dec 18 · 1,234 tokens · 3 turns". */
  line: string;
}

/** One bar per day of the period, oldest first. */
export function dayBars(turns: readonly ActivityTurn[], period: Period, now: number): DayBar[] {
  const days = buckets(turns, period, "tokens", now);
  const totals = days.map((day) => {
    const values = Object.values(day.values);
    return { tokens: values.reduce((sum, v) => sum + v.value, 0), turns: values.reduce((sum, v) => sum + v.count, 0) };
  });
  const busiest = Math.max(0, ...totals.map((total) => total.tokens));
  return days.map((day, index) => {
    const { tokens, turns: count } = totals[index];
    const date = new Date(day.start);
    const label =
      period === "week" ? date.toLocaleDateString("en-US", { weekday: "short" }) : index % 7 === 0 ? String(date.getDate()) : "";
    const dayText = date.toLocaleDateString("en-US", { weekday: "short", month: "short", day: "numeric" });
    return {
      start: day.start,
      tokens,
      turns: count,
      height: Math.max(2, busiest > 0 ? (tokens / busiest) * BAR_HEIGHT : 0),
      filled: tokens > 0,
      label,
      line: `${dayText} · ${thousands(tokens)} tokens · ${thousands(count)} turns`,
    };
  });
}

/** "now" under 45 seconds, then rounded minutes, hours, days and weeks, else the month and day. */
export function overviewAge(time: number, now: number): string {
  const seconds = Math.max(0, (now - time) / 1000);
  if (seconds < 45) return "now";
  if (seconds < 3600) return `${Math.max(1, Math.round(seconds / 60))}m`;
  if (seconds < 86_400) return `${Math.round(seconds / 3600)}h`;
  if (seconds < 604_800) return `${Math.round(seconds / 86_400)}d`;
  if (seconds < 2_592_000) return `${Math.round(seconds / 604_800)}w`;
  return new Date(time).toLocaleDateString("en-US", { month: "short", day: "numeric" });
}

/** The project's own threads (not started by another thread), latest activity first. */
export function recentThreads(threads: readonly Thread[], projectId: string): Thread[] {
  return threads.filter((thread) => thread.projectId === projectId && !thread.delegatedBy).sort((a, b) => b.updatedAt - a.updatedAt);
}

export const RECENT_SHOWN = 4;

/** "2 running · 9 total", or "9 total" when none runs. */
export function threadCountLine(threads: readonly Thread[]): string {
  const running = threads.filter((thread) => thread.status === "running").length;
  return `${running > 0 ? `${running} running · ` : ""}${threads.length} total`;
}

/** A recent thread's status: waiting, running, failed, or the age of its last activity. */
export function threadStatus(thread: Thread, waiting: boolean, now: number): string {
  if (waiting) return "Waiting for input";
  if (thread.status === "running") return "Running";
  if (thread.status === "error") return "Error";
  return overviewAge(thread.updatedAt, now);
}

export interface SuperbuildLine {
  build: Superbuild;
  platform?: string;
  /** "Folder unavailable", or the platform (else "Bash") and where it runs. */
  line: string;
  unavailable: boolean;
}

/** A Superbuild as the overview lists it. */
export function superbuildLine(project: Pick<Project, "name" | "folders">, build: Superbuild): SuperbuildLine {
  const platform = superbuildPlatform(build.script);
  const unavailable = !!build.folder && !(project.folders ?? []).some((folder) => folder.path === build.folder);
  if (unavailable) return { build, platform, line: "Folder unavailable", unavailable };
  const where = build.workspace ? "Entire workspace" : (build.folder || project.name);
  return { build, platform, line: `${platform ?? "Bash"} · ${where}`, unavailable };
}

const RUN_STATUS: Record<string, string> = { Running: "Working", Succeeded: "Finished" };

/** A run's status as shown: "Working", "Finished", or the status itself. */
export function runStatusLabel(status: string): string {
  return RUN_STATUS[status] ?? status;
}

/** The terminal of a dev server, as far as the panel reads it. */
export interface PreviewTerminal {
  id: string;
  cwd: string;
  root: string;
  previewPort?: number;
  exited?: boolean;
  stopping?: boolean;
  owner?: { threadId: string; title: string; provider: string; startedAt: number };
}

export const isLivePreview = (term: PreviewTerminal) => term.previewPort !== undefined && !term.exited;

export interface DevServerRow {
  id: string;
  name: string;
  port: number;
  projectId?: string;
  /** "Claude Code · Fix the header", when an agent started it. */
  owner?: string;
  started?: string;
  stopping: boolean;
}

/** One row per live preview terminal of any project, in the order they were started. */
export function devServerRows(terms: readonly PreviewTerminal[], projects: readonly Project[], threads: readonly Thread[]): DevServerRow[] {
  return terms.filter(isLivePreview).map((term) => {
    const root = term.root.replace(/\/+$/, "");
    const project = projects.find((entry) => entry.path.replace(/\/+$/, "") === root);
    const sub = term.cwd !== root && term.cwd.startsWith(`${root}/`) ? term.cwd.slice(root.length + 1) : "";
    const name = `${project?.name ?? baseName(root)}${sub ? ` / ${sub}` : ""}`;
    const row: DevServerRow = { id: term.id, name, port: term.previewPort as number, projectId: project?.id, stopping: !!term.stopping };
    if (term.owner) {
      const provider = isProviderId(term.owner.provider) ? providerInfo(term.owner.provider).label : term.owner.provider;
      const title = threads.find((thread) => thread.id === term.owner?.threadId)?.title ?? term.owner.title;
      row.owner = `${provider} · ${title}`;
      row.started = `Started ${new Date(term.owner.startedAt).toLocaleString()}`;
    }
    return row;
  });
}
