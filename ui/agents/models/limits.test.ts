// Limit windows read from the providers' reports and merged into the windows already known.

import { describe, expect, it } from "vitest";
import { mergeWindows, readAgyLimits, readClaudeLimits, readCodexLimits, readTime, windowLabel } from "./limits";

const NOW = 1_700_000_000_000;

describe("window labels", () => {
  it.each([
    ["five_hour", "5 hours"],
    ["5h", "5 hours"],
    [300, "5 hours"],
    ["seven_day", "Weekly"],
    ["weekly", "Weekly"],
    [10080, "Weekly"],
    [120, "2 hours"],
    [60, "1 hour"],
    [45, "45 min"],
    ["seven_day_opus", "seven day opus"],
    [0, "Primary"],
    ["", "Primary"],
    [null, "Primary"],
  ])("%j → %s", (value, label) => {
    expect(windowLabel(value, "Primary")).toBe(label);
  });

  it("reads seconds, milliseconds and dates", () => {
    expect(readTime(1_700_000_000)).toBe(1_700_000_000_000);
    expect(readTime(1_700_000_000_000)).toBe(1_700_000_000_000);
    expect(readTime("2023-11-14T22:13:20Z")).toBe(1_700_000_000_000);
    expect(readTime("soon")).toBeUndefined();
  });
});

describe("Claude Code reports", () => {
  it("reads unified windows, taking the report's reset time for the window it names", () => {
    const info = {
      rateLimitType: "five_hour",
      resetsAt: 1_700_003_600,
      unifiedWindows: [
        { name: "five_hour", utilization: 0.5, status: "allowed" },
        { name: "seven_day", utilization: 1.2, resetsAt: "2023-11-20T00:00:00Z" },
        { name: "seven_day_sonnet" },
      ],
    };
    expect(readClaudeLimits(info, NOW)).toEqual([
      { label: "5 hours", used: 50, resetsAt: 1_700_003_600_000, status: "allowed", observedAt: NOW },
      { label: "Weekly", used: 100, resetsAt: Date.parse("2023-11-20T00:00:00Z"), observedAt: NOW },
    ]);
  });

  it("reads a single report as one window named by its type", () => {
    expect(readClaudeLimits({ utilization: 0.1 }, NOW)).toEqual([{ label: "Session", used: 10, observedAt: NOW }]);
    expect(readClaudeLimits({ rateLimitType: "five_hour", status: "allowed" }, NOW)).toEqual([]);
  });
});

describe("Codex reports", () => {
  it("reads every limit id, naming the group unless it is Codex's own", () => {
    const report = {
      rateLimits: { primary: { usedPercent: 99 } },
      rateLimitsByLimitId: {
        codex: { limitId: "codex", primary: { usedPercent: 20, windowDurationMins: 300 }, secondary: { usedPercent: 5, windowDurationMins: 10080, resetsAt: 1_700_100_000 } },
        "gpt-6-luna": { limitName: "Luna", primary: { usedPercent: 70, windowDurationMins: 90 }, secondary: null },
        other: { primary: { windowDurationMins: 300 } },
      },
    };
    expect(readCodexLimits(report, NOW)).toEqual([
      { label: "5 hours", used: 20, observedAt: NOW },
      { label: "Weekly", used: 5, resetsAt: 1_700_100_000_000, observedAt: NOW },
      { group: "Luna", label: "90 min", used: 70, observedAt: NOW },
    ]);
  });

  it("falls back to the single entry", () => {
    expect(readCodexLimits({ rateLimits: { limitId: "codex", primary: { usedPercent: 3 } } }, NOW)).toEqual([{ label: "Primary", used: 3, observedAt: NOW }]);
  });
});

describe("merging reports", () => {
  const old = [
    { label: "5 hours", used: 10, resetsAt: NOW + 60_000, observedAt: NOW - 1000 },
    { label: "Weekly", used: 30, resetsAt: NOW - 60_000, observedAt: NOW - 1000 },
    { group: "Luna", label: "Weekly", used: 1, observedAt: NOW - 5000 },
  ];

  it("replaces the windows named again and keeps a future reset time", () => {
    const fresh = [
      { label: "5 hours", used: 12, observedAt: 0 },
      { label: "Weekly", used: 31, observedAt: 0 },
    ];
    expect(mergeWindows(old, fresh, NOW, true)).toEqual([
      { group: "Luna", label: "Weekly", used: 1, observedAt: NOW - 5000 },
      { label: "5 hours", used: 12, resetsAt: NOW + 60_000, observedAt: NOW },
      { label: "Weekly", used: 31, observedAt: NOW },
    ]);
  });

  it("drops the windows a full report no longer names", () => {
    expect(mergeWindows(old, [{ label: "5 hours", used: 1, observedAt: 0 }], NOW, false)).toEqual([{ label: "5 hours", used: 1, resetsAt: NOW + 60_000, observedAt: NOW }]);
  });
});

describe("Antigravity usage groups", () => {
  it("reads one window per bucket, weekly ones last in their group", () => {
    const groups = [
      {
        name: "Gemini",
        buckets: [
          { window: "weekly", remaining_fraction: 0.9, reset_time: "2030-01-01T00:00:00Z" },
          { name: "Requests remaining", remaining_count: 12 },
          { window: 300, remaining_fraction: 0.25, remaining_count: 3 },
          { name: "Nothing reported" },
        ],
      },
      { name: "No buckets" },
    ];
    expect(readAgyLimits(groups, 5)).toEqual([
      { group: "Gemini", label: "Requests", remaining: 12, observedAt: 5 },
      { group: "Gemini", label: "5 hours", used: 75, remaining: 3, observedAt: 5 },
      { group: "Gemini", label: "Weekly", used: 100 - 0.9 * 100, resetsAt: Date.parse("2030-01-01T00:00:00Z"), observedAt: 5 },
    ]);
  });

  it.each([[null], [{}], ["text"]])("reads nothing from %j", (value) => {
    expect(readAgyLimits(value, 5)).toEqual([]);
  });
});
