import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetSaveScheduler } from "../../shell/workspace/persist";
import type { Thread } from "../../shell/workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { FAKE_TIMERS, installFakeNative, type FakeNative } from "../../shell/testing/fakeNative";
import type { Turn } from "../../shell/workspace/turnRecords";

vi.mock("../run/runtime", () => ({ queueOrSend: vi.fn() }));

import { AttachReplyDialog, SecondOpinionDialog, TryAnotherModelDialog } from "./ReplyDialogs";

let bridge: FakeNative;
const thread = (id: string, fields: Partial<Thread> = {}): Thread => ({
  id, projectId: "p1", title: `Thread ${id}`, createdAt: 1, updatedAt: 1, provider: "claude", model: "", effort: "", access: "auto", sessions: {}, status: "idle", ...fields,
});
const turn = (id: string, text: string, fields: Partial<Turn> = {}): Turn => ({
  id, prompt: `ask ${id}`, provider: "claude", model: "", effort: "", access: "auto", startedAt: 1, status: "done", items: [{ kind: "text", id: `${id}t`, text }], ...fields,
});
const find = (id: string) => getWorkspace().threads.find((entry) => entry.id === id)!;

beforeEach(() => {
  vi.useFakeTimers(FAKE_TIMERS);
  resetWorkspace();
  resetSaveScheduler();
  bridge = installFakeNative();
  setWorkspace({ loaded: true, projects: [{ id: "p1", name: "app", path: "/work/app", addedAt: 1 }], activeProjectId: "p1", activeThreadId: "t1" });
});
afterEach(() => {
  cleanup();
  bridge.restore();
  resetSaveScheduler();
  vi.useRealTimers();
});

describe("Attach a reply", () => {
  it("steps through the chosen thread's replies, newest first, and attaches one", () => {
    setWorkspace({
      threads: [thread("t1"), thread("t2", { title: "Parser work" })],
      turns: { t1: [], t2: [turn("a", "older reply"), turn("b", "newer reply")] },
      dialog: { kind: "context", threadId: "t1" },
    });
    render(<AttachReplyDialog dialog={{ kind: "context", threadId: "t1" }} />);
    expect(screen.getByText("Choose a thread from this workspace.")).toBeTruthy();
    fireEvent.click(screen.getByRole("option", { name: /Parser work/ }));
    expect(screen.getByText("1 / 2")).toBeTruthy();
    expect(screen.getByText("newer reply")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Older reply" }));
    expect(screen.getByText("older reply")).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: /Include the request/ }));
    expect(screen.getByText(/Request\s+ask a\s+Reply\s+older reply/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Add to draft/ }));
    expect(find("t1").quotes?.map((q) => q.turnId)).toEqual(["a"]);
    expect(getWorkspace().dialog).toBeNull();
  });

  it("shows a reply already quoted as attached, and a thread without finished replies", () => {
    const quoted = { provider: "claude" as const, threadId: "t2", turnId: "b", model: "CLI default", truncated: false, text: "x" };
    setWorkspace({
      threads: [thread("t1", { quotes: [quoted] }), thread("t2", { title: "Done" }), thread("t3", { title: "Empty" })],
      turns: { t1: [], t2: [turn("b", "reply")], t3: [turn("c", "", { status: "error" })] },
    });
    render(<AttachReplyDialog dialog={{ kind: "context", threadId: "t1" }} />);
    fireEvent.click(screen.getByRole("option", { name: /Done/ }));
    expect((screen.getByRole("button", { name: /Already attached/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("option", { name: /Empty/ }));
    expect(screen.getByText("This thread has no finished replies.")).toBeTruthy();
  });

  it("filters threads and says when nothing matches", () => {
    setWorkspace({ threads: [thread("t1"), thread("t2", { title: "Parser" })], turns: { t1: [] } });
    render(<AttachReplyDialog dialog={{ kind: "context", threadId: "t1" }} />);
    fireEvent.change(screen.getByLabelText("Find a thread or folder"), { target: { value: "zzz" } });
    expect(screen.getByText("No matches")).toBeTruthy();
  });
});

describe("Second opinion", () => {
  it("opens a review thread on the chosen model with the reply quoted by default when sharing context", () => {
    setWorkspace({ threads: [thread("t1", { title: "Fix" })], turns: { t1: [turn("a", "the reply")] } });
    render(<SecondOpinionDialog dialog={{ kind: "opinion", threadId: "t1", turnId: "a" }} />);
    expect(screen.getByText("Pick a model to open a draft in a separate thread. It starts in Plan mode and uses the same files.")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("option").find((row) => row.textContent?.includes("SONNET") || row.textContent?.includes("Sonnet"))!);
    const review = getWorkspace().threads.find((t) => t.title === "Review · Fix")!;
    expect(review).toMatchObject({ access: "plan", model: "sonnet", forkedFrom: { id: "t1", review: true } });
    expect(review.quotes?.[0].text).toBe("Request\nask a\n\nReply\nthe reply");
    expect(getWorkspace().activeThreadId).toBe(review.id);
  });
});

describe("Try another model", () => {
  it("puts the failed request back with the chosen model", () => {
    setWorkspace({ threads: [thread("t1")], turns: { t1: [turn("f", "", { status: "error", items: [] })] } });
    render(<TryAnotherModelDialog dialog={{ kind: "recover", threadId: "t1", turnId: "f" }} />);
    expect(screen.getByText("Pick a model to put the original request back in the composer. Review it before sending.")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("option").find((row) => row.textContent?.includes("Opus"))!);
    expect(find("t1")).toMatchObject({ model: "opus", draft: "ask f" });
  });
});
