// The overview's formats: activity totals (partial marks, dashes, time and cost), the daily bars
// (heights, labels, lines), thread ages and states, Superbuild lines and dev server rows.

import { describe, expect, it } from "vitest";
import type { ActivityTurn } from "../../shell/usage/activity";
import { makeProject, makeThread } from "../../shell/testing/workspace";
import { activityFigures, dayBars, devServerRows, overviewAge, recentThreads, runStatusLabel, superbuildLine, threadCountLine, threadStatus } from "./overview";

// Noon on Thursday 18 December 2025, local time.
const NOW = new Date(2025, 11, 18, 12, 0, 0).getTime();
const DAY = 86_400_000;

const turn = (fields: Partial<ActivityTurn>): ActivityTurn => ({ provider: "claude", startedAt: NOW - 60_000, endedAt: NOW, ...fields });

describe("activityFigures", () => {
  it.each([
    { name: "no turns", turns: [], figures: { tokens: "—", turns: "0", time: "—", cost: "—", partial: false } },
    {
      name: "every turn measured and priced",
      turns: [turn({ usage: { total: 1200 }, costUsd: 0.5, startedAt: NOW - 90_000, endedAt: NOW - 30_000 }), turn({ tokens: 300, costUsd: 0.25, endedAt: NOW - 59_000 })],
      figures: { tokens: "1.5K", turns: "2", time: "1m 1s", cost: "$0.75", partial: false },
    },
    {
      name: "a turn without tokens or cost marks both partial",
      turns: [turn({ usage: { total: 1000 }, costUsd: 0.004 }), turn({})],
      figures: { tokens: "1K*", turns: "2", time: "2m 0s", cost: "<$0.01*", partial: true },
    },
    {
      name: "no turn has a cost: a dash, and not partial for that",
      turns: [turn({ usage: { total: 10 } })],
      figures: { tokens: "10", turns: "1", time: "1m 0s", cost: "—", partial: false },
    },
    {
      name: "shell, inherited and too old turns do not count",
      turns: [turn({ shell: true, usage: { total: 5 } }), turn({ inherited: true, usage: { total: 5 } }), turn({ startedAt: NOW - 8 * DAY, usage: { total: 5 } })],
      figures: { tokens: "—", turns: "0", time: "—", cost: "—", partial: false },
    },
    {
      name: "hours and thousands",
      turns: Array.from({ length: 1500 }, (_, i) => turn({ startedAt: NOW - 3 * DAY + i, endedAt: NOW - 3 * DAY + i + 10_000, usage: { total: 1 } })),
      figures: { tokens: "1.5K", turns: "1,500", time: "4h 10m", cost: "—", partial: false },
    },
  ])("$name", ({ turns, figures }) => {
    const { count: _count, ...shown } = activityFigures(turns, "week", NOW);
    expect(shown).toEqual(figures);
  });

  it("the 30-day period reaches back to midnight 29 days ago", () => {
    const old = [turn({ startedAt: new Date(2025, 10, 19, 0, 30).getTime(), usage: { total: 7 } }), turn({ startedAt: new Date(2025, 10, 18, 23, 0).getTime(), usage: { total: 9 } })];
    expect(activityFigures(old, "month", NOW).tokens).toBe("7");
    expect(activityFigures(old, "week", NOW).tokens).toBe("—");
  });
});

describe("dayBars", () => {
  it("seven days with weekday labels and heights against the busiest day", () => {
    const turns = [
      turn({ startedAt: NOW - 1000, usage: { total: 3000 } }),
      turn({ startedAt: NOW - 2000, usage: { total: 1500 } }),
      turn({ startedAt: NOW - 2 * DAY, usage: { total: 1500 } }),
      turn({ startedAt: NOW - 3 * DAY }),
    ];
    const bars = dayBars(turns, "week", NOW);
    expect(bars.map((bar) => bar.label)).toEqual(["Fri", "Sat", "Sun", "Mon", "Tue", "Wed", "Thu"]);
    expect(bars.map((bar) => bar.height)).toEqual([2, 2, 2, 2, 22, 2, 66]);
    expect(bars.map((bar) => bar.filled)).toEqual([false, false, false, false, true, false, true]);
    expect(bars[6].line).toBe("Thu, Dec 18 · 4,500 tokens · 2 turns");
    expect(bars[3].line).toBe("Mon, Dec 15 · 0 tokens · 1 turns");
  });

  it("thirty days label the day of the month on every seventh bar; no tokens, flat bars", () => {
    const bars = dayBars([], "month", NOW);
    expect(bars).toHaveLength(30);
    expect(bars.filter((bar) => bar.label !== "").map((bar) => bar.label)).toEqual(["19", "26", "3", "10", "17"]);
    expect(new Set(bars.map((bar) => bar.height))).toEqual(new Set([2]));
  });
});

describe("thread ages and states", () => {
  it.each([
    [30_000, "now"],
    [44_000, "now"],
    [46_000, "1m"],
    [5 * 60_000 + 40_000, "6m"],
    [90 * 60_000, "2h"],
    [29 * 3_600_000, "1d"],
    [4.6 * DAY, "5d"],
    [10 * DAY, "1w"],
    [18 * DAY, "3w"],
    [40 * DAY, "Nov 8"],
  ])("%i ms ago reads %s", (ago, text) => {
    expect(overviewAge(NOW - ago, NOW)).toBe(text);
  });

  it("waiting, running and failed come before the age", () => {
    const thread = makeThread("t", { updatedAt: NOW - 90 * 60_000 });
    expect(threadStatus(thread, true, NOW)).toBe("Waiting for input");
    expect(threadStatus({ ...thread, status: "running" }, false, NOW)).toBe("Running");
    expect(threadStatus({ ...thread, status: "error" }, false, NOW)).toBe("Error");
    expect(threadStatus(thread, false, NOW)).toBe("2h");
  });

  it("lists the project's own threads, latest first, and counts the running ones", () => {
    const threads = [
      makeThread("a", { projectId: "p", updatedAt: 1 }),
      makeThread("b", { projectId: "p", updatedAt: 3, status: "running" }),
      makeThread("w", { projectId: "p", updatedAt: 4, delegatedBy: "b", status: "running" }),
      makeThread("x", { projectId: "q", updatedAt: 5 }),
      makeThread("c", { projectId: "p", updatedAt: 2 }),
    ];
    const recent = recentThreads(threads, "p");
    expect(recent.map((thread) => thread.id)).toEqual(["b", "c", "a"]);
    expect(threadCountLine(recent)).toBe("1 running · 3 total");
    expect(threadCountLine(recent.slice(1))).toBe("2 total");
  });
});

describe("superbuildLine", () => {
  const project = makeProject("p", { name: "shop", folders: [{ path: "web" }] });
  it.each([
    { name: "a root build with a platform", build: { script: "npx wrangler deploy" }, line: "Cloudflare · shop", unavailable: false },
    { name: "a plain script of a folder", build: { script: "make test", folder: "web" }, line: "Bash · web", unavailable: false },
    { name: "a workspace-wide build", build: { script: "npm publish", folder: "web", workspace: true }, line: "npm · Entire workspace", unavailable: false },
    { name: "a folder no longer in the workspace", build: { script: "vercel --prod", folder: "api" }, line: "Folder unavailable", unavailable: true },
  ])("$name", ({ build, line, unavailable }) => {
    const entry = superbuildLine(project, { id: "b", name: "Deploy", ...build });
    expect([entry.line, entry.unavailable]).toEqual([line, unavailable]);
  });

  it("labels run states", () => {
    expect(["Running", "Stopping", "Succeeded", "Failed", "Stopped"].map(runStatusLabel)).toEqual(["Working", "Stopping", "Finished", "Failed", "Stopped"]);
  });
});

describe("devServerRows", () => {
  it("names each live preview by its project and sub-folder, with its owner's current title", () => {
    const projects = [makeProject("p", { name: "shop", path: "/work/shop" })];
    const threads = [makeThread("t", { title: "Renamed since" })];
    const owner = { threadId: "t", title: "Old title", provider: "codex", startedAt: NOW };
    const rows = devServerRows(
      [
        { id: "1", cwd: "/work/shop/web", root: "/work/shop", previewPort: 5173, owner },
        { id: "2", cwd: "/work/blog", root: "/work/blog", previewPort: 4000, stopping: true, owner: { ...owner, threadId: "gone" } },
        { id: "3", cwd: "/work/shop", root: "/work/shop" },
        { id: "4", cwd: "/work/shop", root: "/work/shop", previewPort: 3000, exited: true },
      ],
      projects,
      threads,
    );
    expect(rows.map(({ started: _started, ...row }) => row)).toEqual([
      { id: "1", name: "shop / web", port: 5173, projectId: "p", owner: "Codex · Renamed since", stopping: false },
      { id: "2", name: "blog", port: 4000, projectId: undefined, owner: "Codex · Old title", stopping: true },
    ]);
    expect(rows[0].started).toBe(`Started ${new Date(NOW).toLocaleString()}`);
  });
});
