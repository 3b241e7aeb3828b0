import { beforeEach, describe, expect, it } from "vitest";
import { CLAUDE_VERSIONS_KEY, forgetLocalKeys, HARNESS_CHECK_KEY, learnClaudeVersions, readClaudeVersions, readHarnessCheck, writeHarnessCheck } from "./localKeys";

beforeEach(() => {
  localStorage.clear();
  forgetLocalKeys();
});

describe("brindlex.claudeVersions", () => {
  it("keeps only known families with version texts, and ignores unreadable text", () => {
    localStorage.setItem(CLAUDE_VERSIONS_KEY, JSON.stringify({ opus: "4.6", sonnet: 4, mystery: "1.0", haiku: "4.5" }));
    expect(readClaudeVersions()).toEqual({ opus: "4.6", haiku: "4.5" });
    forgetLocalKeys();
    localStorage.setItem(CLAUDE_VERSIONS_KEY, "{not json");
    expect(readClaudeVersions()).toEqual({});
  });

  it("is read once and rewritten only when a version changes", () => {
    localStorage.setItem(CLAUDE_VERSIONS_KEY, JSON.stringify({ opus: "4.6" }));
    readClaudeVersions();
    localStorage.setItem(CLAUDE_VERSIONS_KEY, JSON.stringify({ opus: "9" }));
    expect(readClaudeVersions()).toEqual({ opus: "4.6" });
    learnClaudeVersions({ opus: "4.6" });
    expect(localStorage.getItem(CLAUDE_VERSIONS_KEY)).toBe(JSON.stringify({ opus: "9" }));
    learnClaudeVersions({ sonnet: "5", bogus: "1" });
    expect(JSON.parse(localStorage.getItem(CLAUDE_VERSIONS_KEY) ?? "")).toEqual({ opus: "4.6", sonnet: "5" });
  });
});

describe("brindlex.harnessCheck", () => {
  it.each<[string | null, number]>([
    [null, 0],
    ["1700000000000", 1700000000000],
    ["soon", Number.NaN],
    ["", Number.NaN],
  ])("%j reads as %j", (text, value) => {
    if (text !== null) localStorage.setItem(HARNESS_CHECK_KEY, text);
    expect(readHarnessCheck()).toBe(value);
  });

  it("stores the time as decimal milliseconds", () => {
    writeHarnessCheck(1700000000123.4);
    expect(localStorage.getItem(HARNESS_CHECK_KEY)).toBe("1700000000123");
  });
});
