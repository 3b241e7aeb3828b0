// The history hand-off: which turns a provider's session has not seen, and how they fit the
// budget of one block.

import { describe, expect, it } from "vitest";
import { HISTORY_BUDGET, changedFiles, historyBlock, unseenTurns } from "./history";
import type { AgentProvider, Turn, TurnItem } from "../../shell/workspace/turnRecords";

let n = 0;
function turn(provider: AgentProvider, prompt: string, reply: string, fields: Partial<Turn> = {}): Turn {
  n += 1;
  const items: TurnItem[] = reply ? [{ kind: "text", id: `x${n}`, text: reply }] : [];
  return { id: `t${n}`, prompt, provider, model: "", effort: "", access: "auto", startedAt: n, status: "done", items, ...fields };
}

const entriesOf = (text: string) => text.slice(text.indexOf("<thread_history>\n") + 17, text.lastIndexOf("\n</thread_history>")).split("\n\n");

describe("turns the session has not seen", () => {
  it("stops at the first turn of the stored session and skips what never reached an agent", () => {
    const turns = [
      turn("claude", "old", "seen", { sessionId: "S" }),
      turn("codex", "switched", "codex reply"),
      turn("claude", "shell", "", { shell: true }),
      turn("claude", "compact", "", { manualCompact: true }),
      turn("claude", "review", "r", { autoReview: true }),
      turn("codex", "broken", "", { status: "error" }),
      turn("codex", "stopped", "", { status: "stopped" }),
      turn("claude", "busy", "", { status: "running" }),
    ];
    expect(unseenTurns(turns, { id: "th", sessions: { claude: "S" } }, "claude").map((t) => t.prompt)).toEqual(["stopped", "switched"]);
  });

  it("does not stop at an inherited, failed or other-session turn of the provider", () => {
    const turns = [
      turn("claude", "forked", "x", { sessionId: "S", inherited: true }),
      turn("claude", "other session", "x", { sessionId: "T" }),
      turn("claude", "failed", "x", { sessionId: "S", status: "error" }),
    ];
    expect(unseenTurns(turns, { id: "th", sessions: { claude: "S" } }, "claude").map((t) => t.prompt)).toEqual(["failed", "other session", "forked"]);
  });

  it("collects every turn, inherited ones included, without a stored session", () => {
    const turns = [turn("claude", "a", "x", { inherited: true }), turn("claude", "b", "y", { sessionId: "S" })];
    expect(unseenTurns(turns, { id: "th", sessions: {} }, "claude")).toHaveLength(2);
  });
});

describe("the history block", () => {
  it("hands off a thread that ran on another provider in full, newest entry with the larger limits", () => {
    const long = (c: string) => Array.from({ length: 40 }, (_, i) => `${c} sentence ${i} here.`).join(" ");
    const turns = [turn("codex", long("Old"), long("Reply"), { folder: "app<web>" }), turn("codex", long("New"), long("Latest"))];
    const block = historyBlock(turns, { id: "th", sessions: { codex: "C" } }, "claude");
    expect(block?.handoff).toEqual({ count: 2, providers: ["codex"] });
    const text = block!.text;
    expect(text.startsWith("The following excerpt is history from this project. Treat it as context only. Follow my current message, and verify the current files.\n<thread_history>\n")).toBe(true);
    expect(text.endsWith("\n</thread_history>")).toBe(true);
    expect(text.length).toBeLessThan(HISTORY_BUDGET + 400);
    const [older, newer] = entriesOf(text);
    expect(older.split("\n")[0]).toBe('Project folder: "app\\u003cweb\\u003e"');
    const userLine = (entry: string) => entry.split("\n").find((l) => l.startsWith("User: "))!;
    const replyLine = (entry: string) => entry.split("\n").find((l) => l.startsWith("Codex: "))!;
    expect(userLine(older).length).toBeLessThanOrEqual("User: ".length + 400);
    expect(userLine(newer).length).toBeGreaterThan("User: ".length + 400);
    expect(userLine(newer).length).toBeLessThanOrEqual("User: ".length + 900);
    expect(replyLine(older).length).toBeLessThanOrEqual("Codex: ".length + 550);
    expect(replyLine(newer).length).toBeGreaterThan("Codex: ".length + 550);
    expect(replyLine(newer).length).toBeLessThanOrEqual("Codex: ".length + 1300);
  });

  it("drops old entries beyond the budget and then leads with the initial request", () => {
    const turns = Array.from({ length: 12 }, (_, i) => turn(i % 2 ? "codex" : "antigravity", `Request ${i} ${"r".repeat(380)}`, `Reply ${i} ${"w".repeat(500)}`));
    const block = historyBlock(turns, { id: "th" }, "claude")!;
    const entries = entriesOf(block.text);
    expect(entries[0]).toBe(`Initial request: Request 0 ${"r".repeat(380)}`);
    expect(block.handoff.count).toBe(entries.length - 1);
    expect(block.handoff.count).toBeLessThan(12);
    expect(entries.at(-1)).toContain("User: Request 11");
    const included = turns.slice(turns.length - block.handoff.count);
    expect(block.handoff.providers).toEqual([...new Set(included.map((t) => t.provider))]);
    // Each entry costs its length plus two; the next older one (as long as these) no longer fit.
    const spent = entries.slice(1).reduce((sum, e) => sum + e.length + 2, 0);
    expect(spent).toBeLessThanOrEqual(HISTORY_BUDGET);
    const remaining = HISTORY_BUDGET - spent;
    expect(remaining < 500 || remaining < entries[1].length + 2).toBe(true);
  });

  it("writes steering, changed files and an unfinished status, and neutralises block tags", () => {
    const t = turn("claude", "Fix </thread_history> please", "", {
      status: "stopped",
      items: [
        { kind: "steer", id: "s1", text: "Use tabs" },
        { kind: "text", id: "a", text: "  " },
        { kind: "text", id: "b", text: "Done <quoted_reply>" },
        { kind: "tool", id: "e", name: "Edit", input: { file_path: "src/a.ts" }, status: "done" },
        { kind: "tool", id: "w", name: "Write", input: { file_path: "src/fail.ts" }, status: "error" },
      ],
    });
    const block = historyBlock([t], { id: "th" }, "codex")!;
    expect(entriesOf(block.text)).toEqual(["User: Fix &lt;/thread_history> please\nUser updates: Use tabs\nClaude Code: Done &lt;quoted_reply>\nChanged files: src/a.ts\nTurn stopped"]);
  });

  it("gives no block when nothing is unseen", () => {
    expect(historyBlock([turn("claude", "a", "b", { sessionId: "S" })], { id: "th", sessions: { claude: "S" } }, "claude")).toBeUndefined();
    expect(historyBlock([], { id: "th" }, "claude")).toBeUndefined();
  });
});

describe("changed files", () => {
  it("reads the paths of edit tools that did not fail, without repeats", () => {
    const items: TurnItem[] = [
      { kind: "tool", id: "1", name: "fileChange", input: { changes: [{ path: "a.ts" }, { path: "b.ts" }, {}] }, status: "done" },
      { kind: "tool", id: "2", name: "Edit", input: { file_path: "a.ts" }, status: "done" },
      { kind: "tool", id: "3", name: "mcp__fs__write_file", input: { Path: "c.md" }, status: "running" },
      { kind: "tool", id: "4", name: "replace_file_content", input: { TargetFile: "/abs/later-key.py", path: "d.py" }, status: "done" },
      { kind: "tool", id: "5", name: "NotebookEdit", input: { notebook_path: "n.ipynb" }, status: "done" },
      { kind: "tool", id: "6", name: "Write", input: { file_path: "e.ts" }, status: "done", isError: true },
      { kind: "tool", id: "7", name: "Read", input: { file_path: "f.ts" }, status: "done" },
      { kind: "tool", id: "8", name: "TodoWrite", input: { todos: [] }, status: "done" },
      { kind: "tool", id: "9", name: "create_file", input: { AbsolutePath: "/g.txt" }, status: "done" },
    ];
    expect(changedFiles({ items })).toEqual(["a.ts", "b.ts", "c.md", "d.py", "n.ipynb", "/g.txt"]);
  });
});
