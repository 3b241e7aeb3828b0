import { describe, expect, it } from "vitest";
import { foldLines, newFoldState } from "../fold/fold";
import { NOW, fixtureCases, runningTurn } from "../fold/foldCases";
import type { ToolItem } from "../../shell/workspace/turnRecords";
import { collapsesGroup, commandSummary, describeTool, editDiffs, failureText, groupSummary } from "./tools";

const tool = (name: string, input: Record<string, unknown> = {}, fields: Partial<ToolItem> = {}): ToolItem => ({
  kind: "tool",
  id: fields.id ?? name,
  name,
  input,
  status: "done",
  ...fields,
});

describe("describeTool", () => {
  it.each([
    ["mcp__brindlex_browser__read_page", {}, "Shared tab", "Read page", "browser"],
    ["mcp__brindlex_browser__new_tool", {}, "Shared tab", "new tool", "browser"],
    ["mcp__cua_repl__js", { title: "Open menu" }, "Computer use", "Open menu", "browser"],
    ["mcp__cua_repl__js_reset", {}, "Computer use", "Reset session", "browser"],
    ["TodoWrite", {}, "Plan", "Updated the to-do list", "todo"],
    ["update_todos", {}, "Plan", "Updated the to-do list", "todo"],
    ["ExitPlanMode", {}, "Plan", "Proposed a plan", "plan"],
    ["Task", { prompt: "look around" }, "Agent", "look around", "agent"],
    ["spawn_subagent", { description: "d", prompt: "p" }, "Agent", "d", "agent"],
    ["Bash", { command: "bash -lc 'npm test'" }, "Ran", "npm test", "bash"],
    ["run_command", { CommandLine: "ls" }, "Ran", "ls", "bash"],
    ["fileChange", { changes: [{ path: "/r/a.ts" }, { path: "/r/b.ts" }] }, "Patched", "a.ts, b.ts", "patch"],
    ["Edit", { file_path: "/r/src/x.ts" }, "Edited", "src/x.ts", "edit"],
    ["replace_file_content", { TargetFile: "/r/y.ts" }, "Edited", "y.ts", "edit"],
    ["Write", { file_path: "/elsewhere/z.ts" }, "Wrote", "/elsewhere/z.ts", "write"],
    ["Read", { file_path: "/r/README.md" }, "Read", "README.md", "read"],
    ["view_file", { AbsolutePath: "/r/a" }, "Read", "a", "read"],
    ["Grep", { pattern: "TODO", path: "/r/src" }, "Searched", "TODO in src", "search"],
    ["Glob", { pattern: "**/*.ts" }, "Listed", "**/*.ts", "search"],
    ["list_dir", { DirectoryPath: "/r/lib" }, "Listed", "lib", "search"],
    ["WebSearch", { query: "vitest" }, "Searched the web", "vitest", "web"],
    ["WebFetch", { url: "https://x.dev" }, "Browsed", "https://x.dev", "web"],
    ["search_web", { query: "q" }, "Browsed", "q", "web"],
    ["mcp__my_server__do_the_thing", { a: 1, b: "first" }, "do the thing", "first", "other"],
    ["Frobnicate", {}, "Frobnicate", "", "other"],
  ] as [string, Record<string, unknown>, string, string, string][])("%s", (name, input, verb, summary, kind) => {
    expect(describeTool(tool(name, input), "/r")).toMatchObject({ verb, summary, kind });
  });

  it("a Codex computer-use call whose browser host was down says so", () => {
    const failed = tool("mcp__cua_repl__js", {}, { status: "error", result: "The browser access host is unavailable: x" });
    expect(describeTool(failed).verb).toBe("Codex browser");
  });

  it.each([
    ["Read", "Reading"],
    ["Write", "Writing"],
    ["Edit", "Editing"],
    ["fileChange", "Applying changes"],
    ["Bash", "Running"],
    ["Grep", "Searching"],
    ["WebFetch", "Browsing"],
    ["Task", "Delegating"],
    ["TodoWrite", "Planning"],
    ["Frobnicate", "Frobnicate"],
  ])("running %s reads %s", (name, verb) => {
    expect(describeTool(tool(name, {}, { status: "running" })).verb).toBe(verb);
  });
});

describe("a call that never ran", () => {
  // Real runs: the person declined the command Claude Code or Codex asked to run.
  it.each(["fixture claude-permission-deny", "fixture codex-approval-deny"])("%s reads Declined, not Ran, and not as a failure", (name) => {
    const run = fixtureCases().find((entry) => entry.name === name)!;
    const turn = foldLines(newFoldState(), runningTurn(run.provider), run.lines, NOW);
    const command = turn.items.find((item): item is ToolItem => item.kind === "tool" && item.name === "Bash")!;
    const descriptor = describeTool(command, "/r");
    expect(descriptor).toMatchObject({ verb: "Declined", kind: "bash" });
    expect(descriptor.summary).toContain("denied.txt");
    expect(failureText(command, descriptor.kind)).toBeUndefined();
  });

  it.each([
    ["declined", "Edit", "Declined"],
    ["cancelled", "Read", "Cancelled"],
    ["cancelled", "Bash", "Cancelled"],
  ] as const)("a %s %s reads %s, also while the turn still runs", (outcome, name, verb) => {
    const call = tool(name, { file_path: "/r/a.ts", command: "ls" }, { status: "error", outcome, result: "No." });
    expect(describeTool(call, "/r").verb).toBe(verb);
    expect(describeTool({ ...call, status: "running" }, "/r").verb).toBe(verb);
    expect(failureText(call, describeTool(call).kind)).toBeUndefined();
  });

  it("a failed call still reads as run, with its failure", () => {
    const failed = tool("Edit", { file_path: "/r/a.ts" }, { status: "error", result: "String not found" });
    expect(describeTool(failed, "/r").verb).toBe("Edited");
    expect(failureText(failed, "edit")).toBe("String not found");
  });
});

describe("commandSummary", () => {
  it.each([
    [`/bin/zsh -lc "git status"`, "git status"],
    [`sh -c 'echo hi'`, "echo hi"],
    [`bash -x 'echo'`, `bash -x 'echo'`],
    ["npm test", "npm test"],
  ])("%s", (command, shown) => expect(commandSummary(command)).toBe(shown));
});

describe("groupSummary and collapsing", () => {
  const tools = [tool("Bash", {}, { id: "1" }), tool("Bash", {}, { id: "2" }), tool("Grep", {}, { id: "3" }), tool("Grep", {}, { id: "4" }), tool("Read", {}, { id: "5" }), tool("WebFetch", {}, { id: "6" })];
  it("counts per kind in a fixed order, plural with es after ch", () => {
    expect(groupSummary(tools)).toBe("2 commands · 1 read · 2 searches · 1 web request");
  });
  it("collapses only with two finished calls that are not expanded, never with expandTools", () => {
    expect(collapsesGroup(tools.slice(0, 2), new Set(), false)).toBe(true);
    expect(collapsesGroup(tools.slice(0, 2), new Set(["1"]), false)).toBe(false);
    expect(collapsesGroup([tools[0], tool("Bash", {}, { id: "r", status: "running" })], new Set(), false)).toBe(false);
    expect(collapsesGroup(tools, new Set(), true)).toBe(false);
  });
});

describe("editDiffs", () => {
  it("shows removed and added lines, none for an empty old text, at most 60 each", () => {
    expect(editDiffs({ old_string: "", new_string: "a\nb" })).toEqual(["+a\n+b"]);
    const long = Array.from({ length: 100 }, (_, i) => `l${i}`).join("\n");
    const [diff] = editDiffs({ edits: [{ old_string: long, new_string: "x" }] });
    expect(diff.split("\n").filter((line) => line.startsWith("-"))).toHaveLength(60);
    expect(editDiffs({ TargetContent: "a", ReplacementContent: "b" })).toEqual(["-a\n+b"]);
  });
});
