import { describe, expect, it } from "vitest";
import type { Thread } from "../../shell/workspace/records";
import { attachCandidates, finishedReplies, includeQuotesLabel, tryAnotherNote } from "./dialogs";
import type { Turn } from "../../shell/workspace/turnRecords";

const thread = (id: string, fields: Partial<Thread> = {}): Thread => ({
  id, projectId: "p1", title: id, createdAt: 1, updatedAt: 1, provider: "claude", model: "", effort: "", access: "auto", sessions: {}, status: "idle", ...fields,
});

describe("tryAnotherNote", () => {
  it.each<[Partial<Thread>, string]>([
    [{}, "Pick a model to put the original request back in the composer. Review it before sending."],
    [{ queue: [{} as never] }, "Your draft and queue will stay here. Pick a model to open the original request in a fork. Review it before sending."],
    [{ access: "full" }, "Pick a model to put the original request back in the composer. Review it before sending. Switching agents resets Full access to workspace edits."],
  ])("%j", (fields, note) => expect(tryAnotherNote(thread("t", fields))).toBe(note));
  it.each([[1, "Include the attached reply"], [2, "Include the attached replies"]])("%i quote(s)", (n, label) => expect(includeQuotesLabel(n)).toBe(label));
});

describe("attachCandidates", () => {
  it("orders other threads of the project, leaving out worktrees and other projects", () => {
    const threads = [
      thread("target", { folder: "web" }),
      thread("root-old", { updatedAt: 1 }),
      thread("root-pinned", { pinned: true }),
      thread("api", { folder: "api", updatedAt: 9 }),
      thread("web", { folder: "web", updatedAt: 2 }),
      thread("tree", { worktree: { path: "/w", branch: "b" } }),
      thread("elsewhere", { projectId: "p2" }),
    ];
    expect(attachCandidates(threads, threads[0]).map((t) => t.id)).toEqual(["web", "api", "root-pinned", "root-old"]);
    expect(attachCandidates(threads, threads[5])).toEqual([]);
  });
});

it("finishedReplies keeps finished own replies with text, newest first", () => {
  const t = (id: string, fields: Partial<Turn> = {}): Turn =>
    ({ id, prompt: "p", provider: "claude", model: "", effort: "", access: "auto", startedAt: 0, status: "done", items: [{ kind: "text", id: "x", text: "r" }], ...fields }) as Turn;
  const turns = [t("a"), t("b", { inherited: true }), t("c", { status: "error" }), t("d", { items: [] }), t("e")];
  expect(finishedReplies(turns).map((turn) => turn.id)).toEqual(["e", "a"]);
});
