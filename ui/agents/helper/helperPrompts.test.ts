// Helper-model prompts and the local command output block.

import { describe, expect, it } from "vitest";
import { FOLLOW_UP_INSTRUCTION, NO_PATH_LIST, TITLE_INSTRUCTION, followUpInput, localCommandOutput, readSubprojectAnswer, subprojectCandidates } from "./helperPrompts";

describe("helper prompts", () => {
  it("start with their fixed sentences", () => {
    expect(TITLE_INSTRUCTION.startsWith("Write a short sidebar title summarizing the user's main goal in the user's language.")).toBe(true);
    expect(FOLLOW_UP_INSTRUCTION.endsWith("or NONE if there is no clear next step.")).toBe(true);
  });

  it("gives the follow-up helper the start of the prompt and the end of the reply as escaped data", () => {
    const input = followUpInput(`<b>${"p".repeat(2000)}`, `${"r".repeat(3000)}</b>`);
    const data = JSON.parse(input) as { prompt: string; reply: string };
    expect(data.prompt).toHaveLength(1000);
    expect(data.reply).toHaveLength(2400);
    expect(data.reply.endsWith("</b>")).toBe(true);
    expect(input).not.toMatch(/[<>]/);
  });
});

describe("subproject detection", () => {
  const folders = [
    { path: "apps/web", kind: "Vite", repo: false, markers: ["package.json", 3, "vite.config.ts"] },
    { path: "libs/ui", kind: "", repo: false },
    { path: "services/api", repo: true, markers: Array.from({ length: 10 }, (_, i) => `m${i}`) },
    { path: "../outside", kind: "Node" },
    { path: "chosen", kind: "Node" },
    { path: `${"d".repeat(241)}`, kind: "Node" },
  ];

  it("offers folders with a kind or a repository that are valid and not chosen yet", () => {
    expect(subprojectCandidates(folders, ["chosen"])).toEqual([
      { path: "apps/web", kind: "Vite", repo: false, markers: ["package.json", "vite.config.ts"] },
      { path: "services/api", kind: undefined, repo: true, markers: ["m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"] },
    ]);
    expect(subprojectCandidates(Array.from({ length: 130 }, (_, i) => ({ path: `f${i}`, kind: "Node" })), [])).toHaveLength(120);
  });

  it("keeps the named candidates in candidate order and refuses anything but a path list", () => {
    const candidates = subprojectCandidates(folders, []);
    expect(readSubprojectAnswer(["services/api", "nope", "apps/web"], candidates)).toEqual(["apps/web", "services/api"]);
    expect(readSubprojectAnswer([], candidates)).toEqual([]);
    expect(() => readSubprojectAnswer({ paths: [] }, candidates)).toThrow(NO_PATH_LIST);
    expect(() => readSubprojectAnswer(["apps/web", 2], candidates)).toThrow(NO_PATH_LIST);
  });
});

describe("local command output", () => {
  it("fences the command and its output", () => {
    expect(localCommandOutput("ls", "a\nb\n")).toBe("Local command and output\n```text\n$ ls\na\nb\n```");
    expect(localCommandOutput("true", "")).toBe("Local command and output\n```text\n$ true\n```");
  });

  it("uses a fence longer than any backtick run inside", () => {
    expect(localCommandOutput("cat x.md", "````js\ncode\n````")).toBe("Local command and output\n`````text\n$ cat x.md\n````js\ncode\n````\n`````");
  });

  it("keeps the last 12,000 characters of long output", () => {
    const output = "a".repeat(5000) + "b".repeat(12_000);
    expect(localCommandOutput("run", output)).toBe(`Local command and output\n\`\`\`text\n$ run\n[…output shortened…]\n${"b".repeat(12_000)}\n\`\`\``);
  });
});
