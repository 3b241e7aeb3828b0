import { describe, expect, it } from "vitest";
import type { Turn, TurnItem } from "../../shell/workspace/turnRecords";
import { firstMountedTurn, formatCost, formatDuration, formatElapsed, mountedFrom, runningStatus, TURN_WINDOW, turnChangedFiles, turnEntries, type Capture } from "./transforms";

const turn = (items: TurnItem[], fields: Partial<Turn> = {}): Turn => ({
  id: "run1",
  prompt: "p",
  provider: "claude",
  model: "",
  effort: "",
  access: "edits",
  startedAt: 0,
  status: "done",
  items,
  ...fields,
});
const text = (id: string, value: string): TurnItem => ({ kind: "text", id, text: value });
const tool = (id: string, name = "Bash", fields: Record<string, unknown> = {}): TurnItem => ({ kind: "tool", id, name, input: {}, status: "done", ...fields });
const shape = (entries: ReturnType<typeof turnEntries>) =>
  entries.map((e) => (e.kind === "group" ? `group(${e.tools.map((t) => t.id).join(",")})` : e.kind === "capture" ? `shot(${e.capture.id})` : e.item.id));

describe("turnEntries", () => {
  it("groups consecutive tools; plan and to-do calls stand alone; empty text is skipped", () => {
    const entries = turnEntries(turn([text("a", "hi"), tool("1"), tool("2", "Read"), tool("t", "TodoWrite"), tool("3"), text("e", "  "), text("b", "bye")]));
    expect(shape(entries)).toEqual(["a", "group(1,2)", "t", "group(3)", "b"]);
  });

  it("hides a trailing ask block and Superbuild markers only while running", () => {
    const reply = "Done.\n[[superbuild-run1:1]]\nWhich one?\n```ask-run1\n[{\"question\":\"x\"}]";
    const running = turnEntries(turn([text("a", reply)], { status: "running" }));
    expect(running[0].kind === "item" && running[0].item.kind === "text" && running[0].item.text).toBe("Done.\nWhich one?");
    const done = turnEntries(turn([text("a", reply)]));
    expect(done[0].kind === "item" && done[0].item.kind === "text" && done[0].item.text).toBe(reply);
  });

  it.each(["::brow", '::browser-complete{title="Sig', ":"])("a running Codex turn hides the directive start %j", (start) => {
    expect(shape(turnEntries(turn([text("a", "x"), text("b", start)], { provider: "codex", status: "running" })))).toEqual(["a"]);
  });

  it("places captures before the item at their position, after the first call of a screenshot run", () => {
    const shot = (id: string, position: number): Capture => ({ kind: "browserShot", id, position, image: "" });
    const items = [text("a", "x"), tool("s1", "mcp__brindlex_browser__screenshot"), tool("s2", "mcp__brindlex_browser__screenshot"), text("b", "y")];
    expect(shape(turnEntries(turn(items), [shot("c1", 1), shot("c3", 3), shot("c9", 9)]))).toEqual(["a", "group(s1)", "shot(c1)", "group(s2)", "shot(c3)", "b", "shot(c9)"]);
  });
});

describe("times", () => {
  it.each([
    [0, "0s", "0s"],
    [59_000, "59s", "59s"],
    [60_000, "1m", "1m 0s"],
    [3_725_000, "1hr 2m 5s", "1h 2m"],
    [3_600_000, "1hr", "1h 0m"],
  ])("%d ms", (ms, elapsed, duration) => {
    expect(formatElapsed(ms)).toBe(elapsed);
    expect(formatDuration(ms)).toBe(duration);
  });
});

describe("runningStatus", () => {
  const running = turn([], { status: "running", startedAt: 1_000 });
  it.each([
    [running, { id: 1, runId: "run1", title: "t" }, false, "Waiting for you"],
    [running, { id: 1, runId: "other", title: "t" }, false, "Working for 4s"],
    [{ ...running, compaction: "running" as const }, undefined, false, "Compacting context…"],
    [running, undefined, true, "Coordinating with other sessions"],
    [turn([]), undefined, false, undefined],
  ])("%#", (t, request, coordinating, expected) => {
    expect(runningStatus(t, request, 5_000, coordinating)).toBe(expected);
  });
});

describe("turnChangedFiles", () => {
  it("counts finished edits relative to the root, follows moves and deletions, drops paths outside", () => {
    const items = [
      tool("1", "Edit", { input: { file_path: "/r/src/a.ts" } }),
      tool("2", "Write", { input: { file_path: "/elsewhere/b.ts" } }),
      tool("3", "Edit", { input: { file_path: "/r/src/c.ts" }, status: "error" }),
      tool("4", "fileChange", { input: { changes: [{ path: "/r/old.ts", kind: { type: "add" } }] } }),
      tool("5", "fileChange", { input: { changes: [{ path: "/r/old.ts", kind: { type: "update", move_path: "/r/new.ts" } }, { path: "/r/src/a.ts", kind: { type: "delete" } }] } }),
      tool("6", "Read", { input: { file_path: "/r/readme.md" } }),
      tool("7", "Edit", { input: { file_path: "/r/../etc/passwd" } }),
    ];
    expect(turnChangedFiles(turn(items), "/r")).toEqual(["new.ts"]);
  });
});

describe("the mounted turns of a long thread", () => {
  it("opens on the latest turns", () => {
    expect(firstMountedTurn(2000)).toBe(2000 - TURN_WINDOW.first);
    expect(firstMountedTurn(TURN_WINDOW.first)).toBe(0);
    expect(firstMountedTurn(1)).toBe(0);
  });

  it.each([
    // [first mounted, scrollTop, visible height, first mounted after]
    [100, 5000, 800, 100], // far from the top: nothing joins
    [100, 1100, 800, 100 - TURN_WINDOW.step], // within 1.5 visible heights of the top
    [100, 0, 800, 100 - TURN_WINDOW.step], // at the top, or too little to fill the view
    [4, 0, 800, 0], // never before the first turn
    [0, 0, 800, 0],
  ])("from %i at scrollTop %i of %i", (from, scrollTop, clientHeight, expected) => {
    expect(mountedFrom(from, { scrollTop, clientHeight })).toBe(expected);
  });

  it("mounts every turn by repeated steps", () => {
    let from = firstMountedTurn(2000);
    let steps = 0;
    while (from > 0) {
      from = mountedFrom(from, { scrollTop: 0, clientHeight: 800 }, TURN_WINDOW.findStep);
      steps += 1;
    }
    expect(steps).toBe(Math.ceil((2000 - TURN_WINDOW.first) / TURN_WINDOW.findStep));
  });
});

describe("formatCost", () => {
  it.each([
    [0.004, "<$0.01"],
    [0.0099, "<$0.01"],
    [0.01, "$0.01"],
    [0.425, "$0.42"],
    [12.5, "$12.50"],
  ])("%s dollars reads %s", (usd, text) => {
    expect(formatCost(usd)).toBe(text);
  });
});
