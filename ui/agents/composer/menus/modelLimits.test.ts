import { describe, expect, it } from "vitest";
import type { UsageWindow } from "../../../shell/workspace/turnRecords";
import { modelLimit, relevantWindows, shortWindowLabel } from "./modelLimits";

const NOW = 1_800_000_000_000;
const w = (label: string, used: number | undefined, fields: Partial<UsageWindow> = {}): UsageWindow => ({ label, used, observedAt: NOW - 1000, ...fields });

describe("relevantWindows", () => {
  const agy = [w("Weekly", 10, { group: "Gemini Pro" }), w("Weekly", 20, { group: "Claude and GPT" })];
  const codex = [w("5 hours", 10), w("5 hours", 50, { group: "GPT-5.1-Codex-Max" }), w("Weekly", 5, { group: "codex" })];
  it.each<[string, Parameters<typeof relevantWindows>[0], string, UsageWindow[], number[]]>([
    ["Antigravity Claude models take the Claude and GPT group", "antigravity", "claude-sonnet", agy, [20]],
    ["Antigravity Gemini models take the Gemini group", "antigravity", "gemini-3-pro", agy, [10]],
    ["Antigravity without matching groups takes all", "antigravity", "gemini-3-pro", [w("Quota", 7, { group: "Other" })], [7]],
    ["a Codex model takes the groups its id contains", "codex", "gpt-5.1-codex-max", codex, [50, 5]],
    ["another Codex model takes the ungrouped and codex windows", "codex", "gpt-5", codex, [10, 5]],
    ["Claude takes every window", "claude", "opus", codex, [10, 50, 5]],
  ])("%s", (_name, provider, model, windows, used) => {
    expect(relevantWindows(provider, model, windows).map((window) => window.used)).toEqual(used);
  });
});

describe("modelLimit", () => {
  it("shows the fullest current window with its short label, and every shown window in the tooltip", () => {
    const limit = modelLimit("claude", "opus", [w("5 hours", 40.4), w("Weekly", 86.6), w("Session", 99, { observedAt: NOW - 25 * 3600_000 })], NOW);
    expect(limit).toEqual({ text: "87% used · 7d", warning: true, tooltip: "Claude Code · Weekly · 87% used\nClaude Code · 5 hours · 40% used" });
  });
  it("leaves out a label longer than four characters and warns only from 85 %", () => {
    expect(modelLimit("codex", "gpt-5", [w("Session", 84.9, { group: "codex" })], NOW)).toEqual({ text: "85% used", warning: false, tooltip: "codex · Session · 85% used" });
  });
  it.each<[string, UsageWindow[]]>([
    ["no windows", []],
    ["only stale or unmeasured windows", [w("5 hours", 50, { resetsAt: NOW - 1 }), w("Weekly", undefined, { remaining: 3 })]],
  ])("shows nothing with %s", (_name, windows) => expect(modelLimit("claude", "opus", windows, NOW)).toBeUndefined());
  it.each([["Weekly", "7d"], ["5 hours", "5h"], ["1 hour", "1h"], ["30 min", "30m"], ["Session", "Session"]])("%s → %s", (label, short) =>
    expect(shortWindowLabel(label)).toBe(short));
});
