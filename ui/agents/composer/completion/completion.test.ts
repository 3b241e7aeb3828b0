import { describe, expect, it } from "vitest";
import type { Turn } from "../../../shell/workspace/turnRecords";
import {
  commandEntries,
  mentionEntries,
  mentionText,
  reservedCall,
  shellHistory,
  stepHistory,
  triggerWord,
  withoutClaudePrefix,
  type CommandContext,
} from "./completion";
import { ELECTRICAL_SKILLS } from "../../../electrical/agent/skills";
import { PRESETS } from "../../../shell/workspace/savedCommands";

const context: CommandContext = {
  mainWorkspace: true, persistent: false, persistentOn: false, efforts: true, finishedReply: false, turns: false, running: false, repository: false, wholeDraft: true,
};

describe("triggerWord", () => {
  it.each<[string, number, "/" | "@", ReturnType<typeof triggerWord>]>([
    ["/mo", 3, "/", { start: 0, query: "mo" }],
    ["fix @src/ma", 11, "@", { start: 4, query: "src/ma" }],
    ["fix @src/ma rest", 11, "@", { start: 4, query: "src/ma" }],
    ["fix @src/ma", 7, "@", undefined],
    ["a/b", 3, "/", undefined],
    ["", 0, "/", undefined],
  ])("%j at %i", (draft, cursor, trigger, expected) => expect(triggerWord(draft, cursor, trigger)).toEqual(expected));
});

describe("commandEntries", () => {
  const names = (query: string, fields: Partial<Parameters<typeof commandEntries>[0]> = {}) =>
    commandEntries({ query, saved: [], skills: [], context, claudeCommands: [], ...fields }).map((entry) => entry.name);

  it("orders saved commands, ee, built-ins available now, then Claude's own", () => {
    const all = names("", { saved: [PRESETS[0]], claudeCommands: ["compact", "model", "bad name"] });
    expect(all.slice(0, 4)).toEqual(["explain", "ee", "browser", "model"]);
    expect(all).not.toContain("stop");
    expect(all).not.toContain("opinion");
    expect(all.slice(-2)).toEqual(["compact", "claude:model"]);
  });

  it("lists ee, then the skills a saved command does not shadow, with their descriptions, before the built-ins", () => {
    const shadow = { ...PRESETS[0], name: "ee-bom" };
    const entries = commandEntries({ query: "", saved: [shadow], skills: ELECTRICAL_SKILLS, context, claudeCommands: ["ee-pins"] });
    expect(entries.slice(0, 8).map((entry) => entry.name)).toEqual(["ee-bom", "ee", "ee-build", "ee-board", "ee-route", "ee-pins", "ee-model", "ee-fab"]);
    expect(entries[1].hint).toBe("Electrical engineering · KiCad, BOM and firmware");
    expect(entries[2]).toMatchObject({ kind: "skill", hint: "Build a PCB from a brief with a schematic, checked layout and fabrication files." });
    expect(entries.filter((entry) => entry.name === "ee-bom")).toHaveLength(1);
    // Claude's own command of a reserved name keeps its prefix.
    expect(entries.at(-1)?.name).toBe("claude:ee-pins");
  });

  it("offers saved shell commands and /shell only as the whole draft", () => {
    const partial = names("", { saved: [PRESETS[2]], context: { ...context, wholeDraft: false } });
    expect(partial).not.toContain("status");
    expect(partial).not.toContain("shell");
    expect(names("", { saved: [PRESETS[2]] })).toContain("status");
  });

  it("ranks by the typed query and stops at 40", () => {
    expect(names("pers", { context: { ...context, persistent: true } })[0]).toBe("persistent");
    const many = Array.from({ length: 60 }, (_, i) => `c${i}`);
    expect(names("", { claudeCommands: many })).toHaveLength(40);
  });

  it("takes the claude: prefix off only for Claude's own commands", () => {
    expect(withoutClaudePrefix("/claude:model opus", ["model"])).toBe("/model opus");
    expect(withoutClaudePrefix("/claude:nope", ["model"])).toBe("/claude:nope");
  });
});

describe("reservedCall", () => {
  it.each<[string, Partial<CommandContext>, ReturnType<typeof reservedCall>]>([
    ["/fork", {}, { kind: "unavailable", reason: "Fork a thread after its first run finishes." }],
    ["/fork", { turns: true }, { kind: "run", name: "fork" }],
    ["/stop", {}, { kind: "unavailable", reason: "There’s no run to stop." }],
    ["/notes", { mainWorkspace: false }, { kind: "unavailable", reason: "Open the main workspace to share context." }],
    ["/commit", {}, { kind: "unavailable", reason: "This command is unavailable in the current thread." }],
    ["/persistent", {}, { kind: "unavailable", reason: "This model does not support Persistent effort." }],
    ["/settings", {}, { kind: "run", name: "settings" }],
    ["/ee-build", {}, undefined],
    ["/deploy", {}, undefined],
    ["/fork now", {}, undefined],
  ])("%s", (draft, fields, expected) => expect(reservedCall(draft, { ...context, ...fields })).toEqual(expected));
});

describe("mentions", () => {
  it("lists up to four folders first and twelve entries in all", () => {
    const folders = ["web", "api", "docs", "tools", "infra"];
    const files = Array.from({ length: 20 }, (_, i) => `src/f${i}.ts`);
    const entries = mentionEntries("", folders, files);
    expect(entries).toHaveLength(12);
    expect(entries.slice(0, 4).map((e) => e.label)).toEqual(["web/", "api/", "docs/", "tools/"]);
    expect(entries[4]).toEqual({ path: "src/f0.ts", label: "f0.ts", hint: "src" });
  });
  it("quotes paths with white space", () => {
    expect(mentionText("my docs/a b.md")).toBe('@"my docs/a b.md" ');
    expect(mentionText("a.md")).toBe("@a.md ");
  });
});

describe("shell history", () => {
  const shell = (prompt: string, fields: Partial<Turn> = {}): Turn =>
    ({ id: prompt, prompt, provider: "claude", model: "", effort: "", access: "auto", startedAt: 0, status: "done", items: [], shell: true, ...fields }) as Turn;
  const turns = [shell("ls"), shell("make"), shell("ls"), shell("old", { inherited: true }), shell("live", { status: "running" }), { ...shell("agent"), shell: undefined }];

  it("keeps finished, own shell commands, newest first and once each", () => {
    expect(shellHistory(turns)).toEqual(["ls", "make"]);
  });

  it("steps older and back to the typed draft", () => {
    const history = ["ls", "make"];
    const up = stepHistory(history, { index: -1, typed: "!gi" }, "older")!;
    expect(up.draft).toBe("!ls");
    const up2 = stepHistory(history, up.cursor, "older")!;
    expect(up2.draft).toBe("!make");
    expect(stepHistory(history, up2.cursor, "older")).toBeUndefined();
    const down = stepHistory(history, stepHistory(history, up2.cursor, "newer")!.cursor, "newer")!;
    expect(down.draft).toBe("!gi");
  });
});
