import { describe, expect, it } from "vitest";
import { aggregate, barTitle, bucketFrames, buckets, carryFolders, rangeStart, remoteTurns, scopedTurns, scopes, tableValue, type ActivityTurn } from "./activity";

const NOW = new Date(2026, 11, 18, 15, 30).getTime();
const at = (days: number, hours = 12) => new Date(2026, 11, 18 - days, hours).getTime();

describe("ranges", () => {
  it.each([
    ["today", new Date(2026, 11, 18).getTime()],
    ["week", new Date(2026, 11, 12).getTime()],
    ["month", new Date(2026, 10, 19).getTime()],
    ["all", -Infinity],
  ] as const)("%s starts at local midnight of its first day", (range, start) => {
    expect(rangeStart(range, NOW)).toBe(start);
  });
});

describe("aggregate", () => {
  const turns: ActivityTurn[] = [
    { provider: "claude", model: "opus", startedAt: at(0, 9), endedAt: at(0, 9) + 60_000, usage: { input: 100, output: 50, total: 150 }, costUsd: 0.5 },
    { provider: "claude", model: "opus", resolvedModel: "claude-opus-4", startedAt: at(1), endedAt: at(1) + 30_000, tokens: 1000 },
    { provider: "claude", startedAt: at(2), endedAt: at(2) - 5000 },
    { provider: "codex", model: "gpt-5", startedAt: at(3), usage: { total: 40 } },
    { provider: "claude", startedAt: at(0), shell: true, tokens: 99 },
    { provider: "claude", startedAt: at(0), inherited: true, tokens: 99 },
    { provider: "claude", startedAt: at(40), tokens: 7 },
  ];

  it("sums only counted turns within the range", () => {
    const week = aggregate(turns, rangeStart("week", NOW));
    expect(week).toMatchObject({ count: 4, measured: 3, priced: 1, cost: 0.5, time: 90_000 });
    expect(week.usage).toEqual({ total: 1190, input: 100, output: 50 });
    expect(aggregate(turns, -Infinity).count).toBe(5);
  });

  it("keeps to one agent and ranks models by tokens, naming the missing one the CLI default", () => {
    const claude = aggregate(turns, rangeStart("week", NOW), "claude");
    expect(claude.count).toBe(3);
    expect(claude.models.map((m) => [m.model, m.count, m.usage?.total])).toEqual([
      ["claude-opus-4", 1, 1000],
      ["opus", 1, 150],
      ["CLI default", 1, undefined],
    ]);
  });

  it("counts a row of another computer as the turns it stands for", () => {
    const remote = remoteTurns([
      { provider: "codex", model: "gpt-5", startedAt: at(0, 8), endedAt: at(0, 8) + 10_000, aggregate: { count: 12, measured: 10, priced: 0 }, usage: { total: 5000 } },
    ]);
    expect(aggregate([...turns, ...remote], rangeStart("today", NOW))).toMatchObject({ count: 13, measured: 11, priced: 1, time: 70_000 });
  });

  it("leaves cost and usage out when nothing reported them", () => {
    const none = aggregate([{ provider: "agy", startedAt: at(0) }], rangeStart("today", NOW));
    expect(none.usage).toBeUndefined();
    expect(none.cost).toBeUndefined();
    expect(tableValue(none.usage?.total, none.measured, none.count, String)).toBe("—");
    expect(tableValue(10, 1, 2, String)).toBe("10*");
    expect(tableValue(10, 2, 2, String)).toBe("10");
  });
});

describe("scopes", () => {
  const projects = [
    { id: "p1", name: "Board", folders: ["fw", "pcb"] },
    { id: "p2", name: "Site", folders: [] },
  ];

  it("lists everything, this computer, the thread, projects and their folders", () => {
    expect(scopes(projects, { all: "All computers", local: "This computer" }, "t1").map((s) => s.label)).toEqual([
      "All computers",
      "This computer",
      "This thread",
      "Board · All folders",
      "Board / fw",
      "Board / pcb",
      "Site",
    ]);
    expect(scopes(projects, { all: "All projects", local: "This computer" }).map((s) => s.id)).not.toContain("thread");
  });

  it("takes in the turns of each scope, other computers only under all", () => {
    const turns: ActivityTurn[] = carryFolders([
      { provider: "claude", threadId: "t1", projectId: "p1", startedAt: 1 },
      { provider: "claude", threadId: "t1", projectId: "p1", folder: "fw", startedAt: 2 },
      { provider: "claude", threadId: "t1", projectId: "p1", startedAt: 3 },
      { provider: "codex", threadId: "t2", projectId: "p1", folder: "pcb", startedAt: 4 },
      { provider: "codex", threadId: "t3", projectId: "p2", startedAt: 5 },
      { provider: "codex", startedAt: 6, aggregate: { count: 3, measured: 3, priced: 0 } },
    ]);
    const picked = (scope: string) => scopedTurns(turns, scope, "t2").map((turn) => turn.startedAt);
    expect(picked("all")).toEqual([1, 2, 3, 4, 5, 6]);
    expect(picked("local")).toEqual([1, 2, 3, 4, 5]);
    expect(picked("thread")).toEqual([4]);
    expect(picked("p1")).toEqual([1, 2, 3, 4]);
    // The turn after the folder's turn stays with it; the one before any folder belongs to none.
    expect(picked("p1/fw")).toEqual([2, 3]);
    expect(picked("p1/pcb")).toEqual([4]);
  });
});

describe("buckets", () => {
  it("splits today in two-hour buckets and the ranges of days in days", () => {
    const today = bucketFrames("today", NOW);
    expect(today).toHaveLength(12);
    expect(today[0].label).toBe("12 AM – 2 AM");
    expect(today[11].label).toBe("10 PM – 12 AM");
    expect(bucketFrames("week", NOW)).toHaveLength(7);
    expect(bucketFrames("month", NOW).at(-1)!.label).toBe("Dec 18");
    expect(bucketFrames("month", NOW)[0].label).toBe("Nov 19");
  });

  it.each([
    ["a first turn 10 days back gives its days", at(10), 11, "Dec 8"],
    ["50 months back gives 3 months per bar", new Date(2022, 9, 3).getTime(), 17, "Oct 2022 – Dec 2022"],
    ["13 months back gives a bar per month", new Date(2025, 10, 30).getTime(), 14, "Nov 2025"],
  ])("all time: %s", (_, first, count, label) => {
    const frames = bucketFrames("all", NOW, first);
    expect(frames).toHaveLength(count);
    expect(frames[0].label).toBe(label);
    expect(frames.length).toBeLessThanOrEqual(31);
  });

  it("has no bars for all time without turns", () => {
    expect(buckets([], "all", "tokens", NOW)).toEqual([]);
  });

  it("puts each turn in the last bucket started at or before it, per agent", () => {
    const turns: ActivityTurn[] = [
      { provider: "claude", startedAt: at(0, 0), usage: { total: 10 } },
      { provider: "claude", startedAt: at(0, 1), tokens: 5 },
      { provider: "claude", startedAt: at(0, 3) },
      { provider: "codex", startedAt: at(0, 2), usage: { total: 7 } },
      { provider: "codex", startedAt: at(1), usage: { total: 100 } },
    ];
    const tokens = buckets(turns, "today", "tokens", NOW);
    expect(tokens[0].values).toEqual({ claude: { value: 15, count: 2, measured: 2 } });
    expect(tokens[1].values).toEqual({ codex: { value: 7, count: 1, measured: 1 }, claude: { value: 0, count: 1, measured: 0 } });
    expect(buckets(turns, "today", "turns", NOW)[0].values.claude.value).toBe(2);
    const week = buckets(turns, "week", "tokens", NOW);
    expect(week[5].values.codex.value).toBe(100);
    expect(week[6].values.codex.value).toBe(7);
  });

  it("says in a bar's tooltip when figures are missing", () => {
    const bucket = { start: 0, label: "Dec 18", values: { claude: { value: 15, count: 3, measured: 2 }, agy: { value: 0, count: 2, measured: 0 } } };
    expect(barTitle(bucket, "claude", "Claude", "tokens", String)).toBe("Dec 18 · Claude 15 tokens (partial)");
    expect(barTitle(bucket, "agy", "Antigravity", "tokens", String)).toBe("Dec 18 · Antigravity tokens unavailable");
    expect(barTitle(bucket, "claude", "Claude", "turns", String)).toBe("Dec 18 · Claude 15 turns");
  });
});
