import { describe, expect, it } from "vitest";
import type { Project, Thread } from "../workspace/records";
import { thread as leastThread } from "../testing/fixtures";
import {
  blockHeight,
  foldedState,
  listedThreads,
  neighbourThread,
  projectSections,
  relativeTime,
  shortList,
  threadGroups,
  threadOrder,
  threadState,
  visibleBlocks,
} from "./sidebarModel";

let clock = 1000;
function thread(id: string, patch: Partial<Thread> = {}): Thread {
  clock += 1;
  return leastThread({ id, projectId: "p", title: id, createdAt: clock, updatedAt: clock, ...patch });
}
const project = (patch: Partial<Project> = {}): Project => ({ id: "p", name: "app", path: "/a", addedAt: 0, ...patch });
const ids = (threads: Thread[]) => threads.map((entry) => entry.id);
const question = { id: "q", runId: "r", provider: "claude" as const, title: "Claude Code needs your input", questions: [] };

describe("threadGroups", () => {
  it("puts busy workers under their parent and drops finished ones", () => {
    const groups = threadGroups([
      thread("parent"),
      thread("busy", { delegatedBy: "parent", status: "running" }),
      thread("asking", { delegatedBy: "parent", question }),
      thread("done", { delegatedBy: "parent" }),
      thread("orphan", { delegatedBy: "gone", status: "running" }),
      thread("other-project-worker", { delegatedBy: "parent", status: "running", projectId: "q" }),
    ]);
    const parent = groups.find((group) => group.parent.id === "parent");
    expect(ids(parent!.workers)).toEqual(["busy", "asking"]);
    expect(groups.map((group) => group.parent.id).sort()).toEqual(["orphan", "other-project-worker", "parent"]);
  });

  it("orders pinned first, then the most recently updated", () => {
    const groups = threadGroups([thread("old"), thread("pinned-old", { pinned: true }), thread("new")]);
    expect(groups.map((group) => group.parent.id)).toEqual(["pinned-old", "new", "old"]);
  });

  it.each([
    ["running", ["runs", "asks", "leads"]],
    ["pinned", ["pinned", "leads"]],
  ] as const)("filter %s", (filter, expected) => {
    const threads = [
      thread("idle"),
      thread("runs", { status: "running" }),
      thread("asks", { question }),
      thread("pinned", { pinned: true }),
      thread("leads"),
      thread("worker", { delegatedBy: "leads", status: "running", pinned: true }),
    ];
    expect(threadGroups(threads, filter).map((group) => group.parent.id).sort()).toEqual([...expected].sort());
  });
});

describe("projectSections and listedThreads", () => {
  const folders = [{ path: "web" }, { path: "api", collapsed: true }];
  const threads = [thread("root"), thread("w1", { folder: "web" }), thread("a1", { folder: "api" }), thread("stray", { folder: "removed" })];

  it("lists root threads, then each folder in the project's order", () => {
    const sections = projectSections(project({ folders }), threads);
    expect(sections.map((section) => [section.folder, section.groups.map((group) => group.parent.id)])).toEqual([
      [undefined, ["stray", "root"]],
      ["web", ["w1"]],
      ["api", ["a1"]],
    ]);
  });

  it("skips folded folders and folded projects", () => {
    expect(ids(listedThreads(project({ folders }), threads))).toEqual(["stray", "root", "w1"]);
    expect(listedThreads(project({ folders, collapsed: true }), threads)).toEqual([]);
  });

  it("walks projects in order for the thread shortcuts", () => {
    const second = { ...project(), id: "q" };
    const order = threadOrder([project(), second], [thread("p1"), thread("q1", { projectId: "q" }), thread("p2")]);
    expect(ids(order)).toEqual(["p2", "p1", "q1"]);
    expect(neighbourThread(order, "p1", 1)?.id).toBe("q1");
    expect(neighbourThread(order, "p2", -1)).toBeUndefined();
    expect(neighbourThread(order, undefined, 1)?.id).toBe("p2");
    expect(neighbourThread(order, undefined, -1)).toBeUndefined();
  });
});

describe("shortList", () => {
  const ten = () => Array.from({ length: 10 }, (_, i) => thread(`t${i}`));

  it("shows eight of ten idle groups and offers the other two", () => {
    const groups = threadGroups(ten());
    const { shown, hidden } = shortList(groups, undefined, false);
    expect(shown).toHaveLength(8);
    expect(hidden).toBe(2);
    expect(shortList(groups, undefined, true)).toEqual({ shown: groups, hidden: 0 });
  });

  it("keeps a later running, asking or active group and offers one more", () => {
    const threads = ten();
    const groups = threadGroups(threads);
    const ninth = groups[8].parent;
    const running = threadGroups(threads.map((entry) => (entry.id === ninth.id ? { ...entry, status: "running" as const } : entry)));
    expect(shortList(running, undefined, false).hidden).toBe(1);
    expect(shortList(running, undefined, false).shown.map((group) => group.parent.id)).toContain(ninth.id);
    expect(shortList(groups, groups[9].parent.id, false).hidden).toBe(1);
  });
});

describe("thread state", () => {
  it.each([
    [thread("x", { question, status: "running", pinned: true }), {}, "waiting"],
    [thread("x", { status: "running" }), { x: [{}] }, "waiting"],
    [thread("x", { status: "running", unread: true }), {}, "running"],
    [thread("x", { status: "error", unread: true }), {}, "error"],
    [thread("x", { unread: true, pinned: true }), {}, "unread"],
    [thread("x", { pinned: true }), {}, "pinned"],
    [thread("x"), {}, "provider"],
  ])("%#", (entry, requests, expected) => {
    expect(threadState(entry, requests as never)).toBe(expected);
  });

  it("tells a folded folder whether something waits or works", () => {
    expect(foldedState(threadGroups([thread("a"), thread("b", { question })]), {})).toBe("waiting");
    expect(foldedState(threadGroups([thread("a", { status: "running" })]), {})).toBe("working");
    expect(foldedState(threadGroups([thread("a")]), {})).toBeUndefined();
  });
});

describe("relativeTime", () => {
  const now = 10_000_000_000;
  it.each([
    [0, "now"],
    [44_000, "now"],
    [45_000, "1m"],
    [150_000, "3m"],
    [3_599_000, "60m"],
    [3_600_000, "1h"],
    [86_399_000, "23h"],
    [86_400_000, "1d"],
    [604_799_000, "6d"],
    [604_800_000, "1w"],
    [2_591_999_000, "4w"],
  ])("%i ms ago", (ago, expected) => {
    expect(relativeTime(now - ago, now)).toBe(expected);
  });

  it("falls back to the month and day", () => {
    const then = new Date(2026, 0, 5).getTime();
    expect(relativeTime(then, then + 40 * 86_400_000)).toBe(new Date(then).toLocaleDateString(undefined, { month: "short", day: "numeric" }));
  });
});

describe("windowing the list", () => {
  it("computes a block's height from the rows it shows", () => {
    const ten = Array.from({ length: 10 }, (_, i) => thread(`t${i}`));
    const p = project({ folders: [{ path: "web" }, { path: "api", collapsed: true }] });
    const threads = [...ten, thread("w", { folder: "web" }), thread("a", { folder: "api" })];
    const sections = projectSections(p, threads);
    // Project row and gap, 8 rows and "Show 2 more", folder row with one thread, folded folder row.
    expect(blockHeight(p, sections, "all", undefined, {})).toBe(34 + 8 * 30 + 28 + 30 + 30 + 30);
    expect(blockHeight(p, sections, "all", undefined, { p: true })).toBe(34 + 10 * 30 + 28 + 30 + 30 + 30);
    expect(blockHeight({ ...p, collapsed: true }, sections, "all", undefined, {})).toBe(34);
    expect(blockHeight(project(), projectSections(project(), []), "all", undefined, {})).toBe(34 + 28);
  });

  it.each([
    // heights, scrollTop, view, margin → first, last, before, after
    [[100, 100, 100, 100, 100], 0, 150, 0, 0, 1, 0, 300],
    [[100, 100, 100, 100, 100], 220, 100, 0, 2, 3, 200, 100],
    [[100, 100, 100, 100, 100], 220, 100, 100, 1, 4, 100, 0],
    [[], 0, 100, 0, 0, -1, 0, 0],
  ])("%j at %i", (heights, top, view, margin, first, last, before, after) => {
    expect(visibleBlocks(heights, top, view, margin)).toEqual({ first, last, before, after });
  });
});
