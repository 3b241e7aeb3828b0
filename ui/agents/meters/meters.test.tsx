// Usage meters: the limit formats as tables, the Codex and Antigravity refreshes over the real
// command wire, the sidebar lines and the session meter.

import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { NativeFailure, installFakeNative, settle, type FakeNative } from "../../shell/testing/fakeNative";
import { thread } from "../../shell/testing/fixtures";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { readCodexLimits, readTime } from "../models/limits";
import type { Turn, UsageWindow } from "../../shell/workspace/turnRecords";
import { NO_LIMITS, refreshProvider, refreshProviderModels, refreshStaleLimits, resetRefreshes } from "../models/usageRefresh";
import { AccountMeters } from "./AccountMeters";
import { SessionMeter, tokenBreakdown } from "./SessionMeter";
import { contextUse, percentText, resetText, severity, shortLabel, windowValue } from "./windows";

afterEach(cleanup);

const NOW = 1_800_000_000_000;
const HOUR = 3_600_000;
const w = (fields: Partial<UsageWindow>): UsageWindow => ({ label: "5 hours", observedAt: NOW, ...fields });

describe("limit formats", () => {
  it.each([
    [NOW - 1, "Reset"],
    [NOW + 30_000, "1m"],
    [NOW + 59 * 60_000, "59m"],
    [NOW + 59 * 60_000 + 1, "1h"],
    [NOW + HOUR, "1h"],
    [NOW + HOUR + 61_000, "1h 2m"],
    [NOW + 24 * HOUR, "1d"],
    [NOW + 26 * HOUR + 5_000, "1d 2h"],
  ])("resets at %d reads %s", (at, text) => {
    expect(resetText(at, NOW)).toBe(text);
  });

  it.each([
    [w({ used: 41.6 }), "42% used"],
    [w({ remaining: 12 }), "12 left"],
    [w({ used: 10, observedAt: NOW - 25 * HOUR }), "Out of date"],
    [w({ used: 10, resetsAt: NOW - 1 }), "Out of date"],
  ])("%o reads %s", (window, text) => {
    expect(windowValue(window, NOW)).toBe(text);
  });

  it.each([
    [undefined, "unreported"],
    [79, "ok"],
    [80, "warning"],
    [94.9, "warning"],
    [95, "danger"],
  ] as const)("%s %% is %s", (used, want) => {
    expect(severity(used)).toBe(want);
  });

  it.each([
    ["Weekly", "7d"],
    ["5 hours", "5h"],
    ["1 hour", "1h"],
    ["30 min", "30m"],
    ["Session", "Session"],
  ])("%s is short for %s", (label, short) => {
    expect(shortLabel(label)).toBe(short);
  });

  it.each([
    [0.4, "<1%"],
    [0, "0%"],
    [86.4, "86%"],
  ])("context use %d reads %s", (percent, text) => {
    expect(percentText(percent)).toBe(text);
  });

  it.each([
    { name: "seconds", value: 1_700_000_000, want: 1_700_000_000_000 },
    { name: "seconds as text", value: "1700000000", want: 1_700_000_000_000 },
    { name: "milliseconds as text", value: " 1700000000000 ", want: 1_700_000_000_000 },
    { name: "a small number as text is seconds, not a date", value: "12", want: 12_000 },
    { name: "NaN", value: Number.NaN, want: undefined },
    { name: "NaN as text", value: "NaN", want: undefined },
    { name: "Infinity", value: Number.POSITIVE_INFINITY, want: undefined },
    { name: "negative", value: -5, want: undefined },
    { name: "a date", value: "2027-01-15T08:00:00Z", want: Date.parse("2027-01-15T08:00:00Z") },
  ])("a reset time of $name", ({ value, want }) => {
    expect(readTime(value)).toBe(want);
  });

  it("a Codex report with NaN use skips that window and keeps the other", () => {
    const windows = readCodexLimits({ rateLimits: { primary: { usedPercent: Number.NaN, windowDurationMins: 300 }, secondary: { usedPercent: 7, windowDurationMins: 10080, resetsAt: 1_800_000_600 } } }, NOW);
    expect(windows).toEqual([{ label: "Weekly", used: 7, resetsAt: 1_800_000_600_000, observedAt: NOW }]);
  });

  it("the token breakdown names the fields a record has", () => {
    expect(tokenBreakdown({ total: 1500, input: 1200, output: 300, cached: 12000 })).toBe("1,200 input · 300 output · 12,000 cache read");
  });

  it("context use comes from the latest turn that measured it", () => {
    const base = { id: "r", prompt: "p", provider: "codex" as const, model: "", effort: "", access: "edits" as const, startedAt: 1, items: [] };
    const turns: Turn[] = [
      { ...base, status: "done", contextWindow: { used: 86_000, capacity: 100_000 } },
      { ...base, status: "running" },
    ];
    expect(contextUse(turns)).toMatchObject({ percent: 86, compacted: false });
    expect(contextUse([{ ...base, status: "done", contextWindow: { used: 400, capacity: 100_000 } }])!.percent).toBeCloseTo(0.4);
  });
});

const codexInfo = (fields: object = {}) => ({
  models: [
    { id: "gpt-6", label: "GPT-6", default: true, defaultEffort: "medium", efforts: ["low", "medium", "high"] },
    { id: "gpt-6-luna", label: null, default: null, defaultEffort: null, efforts: [] },
    { id: null, label: "Nameless", default: null, defaultEffort: null, efforts: [] },
  ],
  limits: { rateLimits: { primary: { usedPercent: 42, windowDurationMins: 300 }, secondary: { usedPercent: 7, windowDurationMins: 10080 } }, rateLimitsByLimitId: null },
  ...fields,
});

describe("refreshing Codex and Antigravity", () => {
  let bridge: FakeNative;
  beforeEach(() => {
    resetWorkspace();
    resetRefreshes();
    bridge = installFakeNative();
    setWorkspace({
      loaded: true,
      tools: [
        { name: "codex", path: "/bin/codex" },
        { name: "agy", path: "/bin/agy" },
      ] as never,
      threads: [thread({ id: "t1", provider: "codex", model: "" }), thread({ id: "t2", provider: "codex", model: "o9" })],
    });
  });
  afterEach(() => bridge.restore());

  it("fills the Codex menu from codex_info, its limits and threads without a model", async () => {
    bridge.handlers.codex_info = () => codexInfo();
    bridge.handlers.agy_models = () => [["gemini-3-pro-high", "Gemini 3 Pro (High)"], ["gemini-3-pro-low", "Gemini 3 Pro (Low)"]];
    bridge.handlers.agy_usage = () => ({ error: "not json" });
    await refreshProviderModels();
    const state = getWorkspace();
    expect(state.codexModels.map((m) => [m.id, m.label])).toEqual([["gpt-6", "GPT-6"], ["gpt-6-luna", "gpt-6-luna"]]);
    expect(bridge.callsOf("codex_info")[0].args).toEqual({ binary: "", usage: true });
    expect(state.usage.codex?.windows.map((x) => [x.label, x.used])).toEqual([["5 hours", 42], ["Weekly", 7]]);
    expect(state.threads.find((t) => t.id === "t1")).toMatchObject({ model: "gpt-6", effort: "" });
    expect(state.threads.find((t) => t.id === "t2")!.model).toBe("o9");
    expect(state.agyModels.map((m) => m.id)).toEqual(["gemini-3-pro"]);
    expect(state.quotaErrors.antigravity).toBe(NO_LIMITS);
    expect(state.refreshing).toEqual({});
  });

  it("keeps the errors apart: a model error, a usage error, a whole failure", async () => {
    bridge.handlers.codex_info = () => codexInfo({ models: [], modelError: "Couldn't read the Codex model list", limits: undefined, usageError: "Couldn't read Codex usage" });
    await refreshProvider("codex", true);
    expect(getWorkspace()).toMatchObject({ codexModels: [], modelErrors: { codex: "Couldn't read the Codex model list" }, quotaErrors: { codex: "Couldn't read Codex usage" } });

    bridge.handlers.codex_info = () => {
      throw new NativeFailure("Can't run codex. Check its path in Settings → Agents.");
    };
    await refreshProvider("codex", false);
    expect(getWorkspace().quotaErrors.codex).toBe("Can't run codex. Check its path in Settings → Agents.");
    expect(getWorkspace().modelErrors.codex).toBe("Couldn't read the Codex model list");
  });

  it("drops an answer once the executable setting changed", async () => {
    let answer: (value: unknown) => void = () => undefined;
    bridge.handlers.codex_info = () => new Promise((resolve) => (answer = resolve));
    const pending = refreshProvider("codex", true);
    await settle();
    setWorkspace({ settings: { ...getWorkspace().settings, codexBin: "/opt/codex" } });
    answer(codexInfo());
    await pending;
    expect(getWorkspace().codexModels).toEqual([]);
    expect(getWorkspace().refreshing.codex).toBeUndefined();
  });

  it("a missing tool empties the list; stale limits only are read again", async () => {
    setWorkspace({ tools: [{ name: "codex", path: null }, { name: "agy", path: "/bin/agy" }] as never, codexModels: [{ id: "x", label: "x", efforts: [] }] });
    bridge.handlers.agy_usage = () => [{ name: "Gemini", buckets: [{ window: "5h", remaining_fraction: 0.25 }] }];
    setWorkspace({ usage: { antigravity: { windows: [], updatedAt: Date.now() - 6 * 60_000 } } });
    refreshStaleLimits();
    await settle();
    expect(getWorkspace().codexModels).toEqual([]);
    expect(bridge.callsOf("codex_info")).toHaveLength(0);
    expect(getWorkspace().usage.antigravity!.windows[0]).toMatchObject({ group: "Gemini", label: "5 hours", used: 75 });
    refreshStaleLimits();
    await settle();
    expect(bridge.callsOf("agy_usage")).toHaveLength(1);
  });
});

describe("the sidebar's usage lines", () => {
  beforeEach(() => resetWorkspace());

  it("show the 5-hour and weekly use, a state text, or Set up", () => {
    const now = Date.now();
    setWorkspace({
      tools: [{ name: "claude", path: "/bin/claude" }, { name: "codex", path: "/bin/codex" }, { name: "agy", path: null }] as never,
      usage: { codex: { updatedAt: now, windows: [w({ used: 42, observedAt: now }), w({ label: "Weekly", used: 96.4, observedAt: now })] } },
    });
    render(<AccountMeters />);
    const codex = document.querySelector('[data-provider="codex"]')!;
    expect([...codex.querySelectorAll(".usage-cell")].map((cell) => [cell.textContent, cell.className])).toEqual([
      ["42%", "usage-cell ok"],
      ["96%", "usage-cell danger"],
    ]);
    expect(document.querySelector('[data-provider="claude"]')!.textContent).toContain("After chat");
    act(() => screen.getByRole("button", { name: "Set up" }).click());
    expect(getWorkspace().dialog).toMatchObject({ kind: "settings", tab: "agents", agent: "antigravity" });
  });

  it("say Checking until the tool check answers, then Set up for a missing tool", () => {
    const now = Date.now();
    setWorkspace({ probing: true, usage: { codex: { updatedAt: now, windows: [w({ used: 42, observedAt: now })] } } });
    render(<AccountMeters />);
    const line = (provider: string) => document.querySelector(`[data-provider="${provider}"]`)!.textContent;
    expect([line("claude"), line("antigravity"), line("codex")]).toEqual(["ClaudeChecking", "AntigravityChecking", "Codex42%—5h · 42% used · Reset unknown"]);
    act(() => setWorkspace({ tools: [{ name: "claude", path: null }, { name: "codex", path: "/bin/codex" }, { name: "agy", path: null }] as never }));
    expect([line("claude"), line("antigravity"), line("codex")]).toEqual(["ClaudeSet up", "AntigravitySet up", "Codex42%—5h · 42% used · Reset unknown"]);
    // A check that failed knows nothing of the tools: the lines read as for installed ones.
    act(() => setWorkspace({ tools: [], probing: false }));
    expect([line("claude"), line("antigravity")]).toEqual(["ClaudeAfter chat", "AntigravityNo data"]);
  });

  it("keep only the heading, as Agent usage, when the lines are turned off", () => {
    setWorkspace({ settings: { ...getWorkspace().settings, usageInSidebar: false } });
    render(<AccountMeters />);
    const heading = screen.getByRole("button", { name: "Agent usage" });
    expect(document.querySelector(".usage-line")).toBeNull();
    expect(document.querySelector(".usage-column")).toBeNull();
    act(() => heading.click());
    expect(getWorkspace().dialog).toMatchObject({ kind: "settings", tab: "usage" });
  });

  it("call windows that have aged out Stale", () => {
    setWorkspace({ usage: { claude: { updatedAt: 1, windows: [w({ used: 50, observedAt: Date.now() - 25 * HOUR })] } } });
    render(<AccountMeters />);
    expect(document.querySelector('[data-provider="claude"]')!.textContent).toContain("Stale");
  });
});

describe("the session meter", () => {
  beforeEach(() => resetWorkspace());
  const turn = (fields: Partial<Turn>): Turn => ({ id: "r1", prompt: "p", provider: "claude", model: "", effort: "", access: "edits", startedAt: 1, items: [], status: "done", sessionId: "s1", ...fields });

  it("shows the context use of the stored session, near the limit from 85 %", () => {
    setWorkspace({
      threads: [thread({ id: "t1", sessions: { claude: "s1" } })],
      turns: { t1: [turn({ contextWindow: { used: 172_000, capacity: 200_000 }, usage: { total: 900, input: 800, output: 100 }, costUsd: 0.004 }), turn({ id: "r2", sessionId: "old" })] },
    });
    render(<SessionMeter threadId="t1" />);
    const chip = screen.getByRole("button", { name: "Last request · 172K of 200K context tokens" });
    expect(chip.textContent).toBe("86%");
    expect(chip.className).toContain("near-limit");
    act(() => chip.click());
    expect(screen.getByText("1 turn")).toBeTruthy();
    expect(screen.getByText("<$0.01")).toBeTruthy();
    expect(screen.getByText("800 input · 100 output")).toBeTruthy();
  });

  it("is hidden without a stored session", () => {
    setWorkspace({ threads: [thread({ id: "t1", sessions: {} })], turns: { t1: [turn({})] } });
    const { container } = render(<SessionMeter threadId="t1" />);
    expect(container.textContent).toBe("");
  });
});

describe("the account limits view", () => {
  beforeEach(() => resetWorkspace());

  it("groups windows, names the weekly one in days, and keeps the last line of an error", async () => {
    const { UsageSection, errorNote } = await import("./UsageSection");
    const now = Date.now();
    setWorkspace({
      tools: [{ name: "claude", path: "/bin/claude" }, { name: "codex", path: "/bin/codex" }, { name: "agy", path: "/bin/agy" }] as never,
      // Read just now, so opening the view asks for nothing.
      usage: {
        codex: { updatedAt: now, windows: [w({ group: "gpt-6", label: "Weekly", used: 12.4, resetsAt: now + 2 * HOUR, observedAt: now })] },
        antigravity: { updatedAt: now, windows: [] },
        claude: { updatedAt: now, windows: [] },
      },
      quotaErrors: { antigravity: `warning: noisy\n${"x".repeat(300)}` },
    });
    render(<UsageSection />);
    const codex = document.querySelector('.limits-provider[data-provider="codex"]')!;
    expect(codex.querySelector("h5")!.textContent).toBe("gpt-6");
    expect(codex.querySelector(".limits-window")!.textContent).toBe("7 days12% usedResets in 2h");
    expect(document.querySelector('[data-provider="antigravity"] .warning')!.textContent).toBe("x".repeat(220));
    expect(document.querySelector('[data-provider="claude"]')!.textContent).toContain("Claude Code updates these limits when you send a message.");
    expect(errorNote("a\n\n  b  \n")).toBe("b");
  });
});
