import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetSaveScheduler } from "../../shell/workspace/persist";
import type { Project, Thread } from "../../shell/workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { FAKE_TIMERS, installFakeNative, type FakeNative } from "../../shell/testing/fakeNative";
import type { Turn } from "../../shell/workspace/turnRecords";

const runtime = vi.hoisted(() => ({ queueOrSend: vi.fn(async () => {}) }));
vi.mock("../run/runtime", () => runtime);

import { attachReply, bringBack, retryTurn, secondOpinion, tryAnotherModel } from "./actions";

let bridge: FakeNative;
const project: Project = { id: "p1", name: "app", path: "/work/app", addedAt: 1 };
const thread = (id: string, fields: Partial<Thread> = {}): Thread => ({
  id, projectId: "p1", title: `Thread ${id}`, createdAt: 1, updatedAt: 1, provider: "claude", model: "", effort: "", access: "auto", sessions: {}, status: "idle", ...fields,
});
const turn = (id: string, fields: Partial<Turn> = {}): Turn => ({
  id, prompt: `ask ${id}`, provider: "claude", model: "", effort: "", access: "auto", startedAt: 1, status: "done", items: [{ kind: "text", id: `${id}t`, text: `reply ${id}` }], ...fields,
});
const find = (id: string) => getWorkspace().threads.find((entry) => entry.id === id)!;
const texts = () => getWorkspace().toasts.map((entry) => entry.text);

beforeEach(() => {
  vi.useFakeTimers(FAKE_TIMERS);
  resetWorkspace();
  resetSaveScheduler();
  bridge = installFakeNative();
  setWorkspace({ loaded: true, projects: [project], activeProjectId: "p1" });
  runtime.queueOrSend.mockClear();
});
afterEach(() => {
  bridge.restore();
  resetSaveScheduler();
  vi.useRealTimers();
});

describe("retryTurn", () => {
  it("sends the latest prompt again with its quotes and screenshots", async () => {
    const quote = { provider: "codex" as const, threadId: "t2", turnId: "x", model: "GPT", truncated: false, text: "q" };
    setWorkspace({ threads: [thread("t1")], turns: { t1: [turn("a", { status: "error", quotes: [quote], screenshots: [{ path: "/s.png", digest: "d", preview: "p" }] })] } });
    await retryTurn("t1");
    expect(runtime.queueOrSend).toHaveBeenCalledWith("t1", "ask a", [quote], [{ path: "/s.png", digest: "d", preview: "p" }]);
  });
  it("never re-runs an inherited or shell turn", async () => {
    setWorkspace({ threads: [thread("t1")], turns: { t1: [turn("a", { inherited: true })] } });
    await retryTurn("t1");
    setWorkspace({ turns: { t1: [turn("b", { shell: true })] } });
    await retryTurn("t1");
    expect(runtime.queueOrSend).not.toHaveBeenCalled();
  });
});

describe("attachReply", () => {
  it("quotes another thread's finished reply once", () => {
    setWorkspace({ threads: [thread("t1"), thread("t2")], turns: { t1: [], t2: [turn("a", { folder: "web" })] } });
    expect(attachReply("t1", "t2", "a", true)).toBe(true);
    expect(find("t1").quotes).toEqual([{ provider: "claude", threadId: "t2", turnId: "a", model: "CLI default", truncated: false, text: "Request\nask a\n\nReply\nreply a", folder: "web" }]);
    expect(attachReply("t1", "t2", "a", false)).toBe(false);
    expect(find("t1").quotes).toHaveLength(1);
    expect(texts()).toContain("Already attached");
  });
  it("refuses a reply from a worktree thread or an unfinished turn", () => {
    setWorkspace({ threads: [thread("t1"), thread("t2", { worktree: { path: "/wt", branch: "b" } }), thread("t3")], turns: { t2: [turn("a")], t3: [turn("b", { status: "running" })] } });
    expect(attachReply("t1", "t2", "a", false)).toBe(false);
    expect(attachReply("t1", "t3", "b", false)).toBe(false);
    expect(find("t1").quotes).toBeUndefined();
  });
});

describe("bringBack", () => {
  it("attaches the review's reply to the original once and fills a blank draft", () => {
    setWorkspace({ threads: [thread("orig"), thread("rev", { forkedFrom: { id: "orig", title: "Thread orig" } })], turns: { orig: [], rev: [turn("r")] } });
    bringBack("rev", "r");
    bringBack("rev", "r");
    expect(find("orig").quotes?.map((q) => [q.turnId, q.text])).toEqual([["r", "reply r"]]);
    expect(find("orig").draft).toBe("Check this feedback against the code. Which points should we act on?");
    expect(getWorkspace().activeThreadId).toBe("orig");
  });
  it("keeps a draft the original already has", () => {
    setWorkspace({ threads: [thread("orig", { draft: "mine" }), thread("rev", { forkedFrom: { id: "orig", title: "o" } })], turns: { orig: [], rev: [turn("r")] } });
    bringBack("rev", "r");
    expect(find("orig").draft).toBe("mine");
  });
  it("says so when the original was deleted", () => {
    setWorkspace({ threads: [thread("rev", { forkedFrom: { id: "gone", title: "o" } })], turns: { rev: [turn("r")] } });
    bringBack("rev", "r");
    expect(getWorkspace().toasts).toMatchObject([{ text: "The original thread was deleted", kind: "error" }]);
  });
});

describe("secondOpinion", () => {
  it("opens a plan-mode review thread with the request and reply quoted", () => {
    setWorkspace({ threads: [thread("t1", { folder: undefined, title: "Fix it" })], turns: { t1: [turn("a")] } });
    const review = secondOpinion("t1", "a", "codex", "gpt-5", true)!;
    expect(review).toMatchObject({ provider: "codex", model: "gpt-5", access: "plan", title: "Review · Fix it", forkedFrom: { id: "t1", title: "Fix it", review: true } });
    expect(review.quotes?.[0].text).toBe("Request\nask a\n\nReply\nreply a");
    expect(review.draft).toBe("Check this reply against the code. What did it miss? Cite files and line numbers for any issues. Leave the files unchanged.");
  });
  it("without the quote asks for a review of the changes; without a finished reply refuses", () => {
    setWorkspace({ threads: [thread("t1")], turns: { t1: [turn("a"), turn("b", { status: "error" })] } });
    expect(secondOpinion("t1", "a", "claude", "", false)?.draft).toBe("Review the current changes for bugs and missing tests. Cite files and line numbers. Leave the files unchanged.");
    expect(secondOpinion("t1", "b", "claude", "", false)).toBeUndefined();
    expect(texts()).toContain("Choose a finished reply first");
  });
  it("shortens a long reply to its beginning and end", () => {
    const long = "x".repeat(20_000);
    setWorkspace({ threads: [thread("t1")], turns: { t1: [turn("a", { items: [{ kind: "text", id: "l", text: long }] })] } });
    const quote = secondOpinion("t1", "a", "claude", "", true)!.quotes![0];
    expect(quote.truncated).toBe(true);
    expect(quote.text).toContain("\n[…excerpt…]\n");
    expect(quote.text.length).toBe(3_950 + "\n[…excerpt…]\n".length + 8_000);
  });
});

describe("tryAnotherModel", () => {
  const failed = (fields: Partial<Turn> = {}) => turn("f", { status: "error", items: [], ...fields });

  it("puts the request back in this thread when it holds nothing of its own", () => {
    setWorkspace({ threads: [thread("t1")], activeThreadId: "t1", turns: { t1: [failed({ prompt: "/deploy now" })] } });
    const target = tryAnotherModel("t1", "f", "codex", "gpt-5", false)!;
    expect(target.id).toBe("t1");
    expect(target).toMatchObject({ provider: "codex", model: "gpt-5", draft: " /deploy now" });
  });

  it("continues in a fork when the thread has a draft, and warns the next agent of finished steps", () => {
    const tool = { kind: "tool" as const, id: "b", name: "Bash", input: {}, status: "done" as const };
    setWorkspace({ threads: [thread("t1", { draft: "keep me", access: "full" })], activeThreadId: "t1", turns: { t1: [failed({ status: "stopped", items: [tool] })] } });
    const target = tryAnotherModel("t1", "f", "codex", "gpt-5", false)!;
    expect(target.id).not.toBe("t1");
    expect(find("t1").draft).toBe("keep me");
    expect(target.draft).toBe("Check what’s already done, then finish this request. Avoid repeating completed steps.\n\nask f");
    expect(target.access).toBe("edits");
    expect(getWorkspace().activeThreadId).toBe(target.id);
  });

  it.each<[string, Partial<Thread>, Partial<Turn>, boolean]>([
    ["a finished turn", {}, { status: "done" }, false],
    ["a shell turn", {}, { shell: true }, false],
    ["a running thread", { status: "running" }, {}, false],
    ["a blank prompt", {}, { prompt: "  " }, false],
  ])("does nothing for %s", (_n, threadFields, turnFields) => {
    setWorkspace({ threads: [thread("t1", threadFields)], activeThreadId: "t1", turns: { t1: [failed(turnFields)] } });
    expect(tryAnotherModel("t1", "f", "codex", "gpt-5", false)).toBeUndefined();
    expect(find("t1").provider).toBe("claude");
  });
});
