// The head dialog, the head control and the inbox view against a seeded workspace.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Thread } from "../../shell/workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { thread } from "../../shell/testing/fixtures";
import type { SessionMessage } from "../../shell/workspace/turnRecords";
import { consultText, HeadControl, HeadDialog, InboxView, reviewBlocked } from "./TeamViews";

const project = { id: "p1", name: "app", path: "/work/app", addedAt: 1 };
const note = (fields: Partial<SessionMessage>): SessionMessage => ({ id: "m1", from: "t2", fromTitle: "Frontend", to: "t1", toTitle: "Head", text: "Is the API frozen?", sentAt: Date.now(), ...fields });

afterEach(cleanup);

function seed(threads: Thread[]) {
  resetWorkspace();
  setWorkspace({ loaded: true, projects: [project], threads, turns: Object.fromEntries(threads.map((t) => [t.id, []])), activeThreadId: threads[0].id, activeProjectId: "p1" });
}

describe("the head dialog", () => {
  beforeEach(() => seed([thread({ id: "t1", title: "Plain", titleSet: true })]));

  it("creates a head thread with its role and responsibilities", () => {
    render(<HeadDialog dialog={{ kind: "heads", projectId: "p1" }} />);
    const create = screen.getByRole("button", { name: "Create head" }) as HTMLButtonElement;
    expect((screen.getByRole("textbox", { name: "Role" }) as HTMLInputElement).value).toBe("Head of ");
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "Role" }), { target: { value: "Head of QA" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Responsibilities" }), { target: { value: "Own release quality." } });
    act(() => create.click());
    const head = getWorkspace().threads.find((t) => t.headInstructions);
    expect(head).toMatchObject({ title: "Head of QA", titleSet: true, headInstructions: "Own release quality." });
    expect(getWorkspace().activeThreadId).toBe(head!.id);
  });

  it("edits and converts a head, but not while it runs", () => {
    seed([thread({ id: "t1", title: "Head of QA", headInstructions: "Own it.", status: "running" })]);
    render(<HeadDialog dialog={{ kind: "heads", projectId: "p1", threadId: "t1" }} />);
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Convert to regular thread" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("lists the other heads with Consult for the active head", () => {
    seed([thread({ id: "t1", title: "Head of QA", titleSet: true, headInstructions: "Own it." }), thread({ id: "t2", title: "Head of Docs", titleSet: true, headInstructions: "Docs.", inbox: [note({ to: "t2" }), note({ id: "m2", to: "t2" })] })]);
    render(<HeadDialog dialog={{ kind: "heads", projectId: "p1" }} />);
    expect(screen.getByText("2 pending messages")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Consult" }).click());
    expect(getWorkspace().composerInsert?.text).toBe(consultText({ id: "t2", title: "Head of Docs" }));
    expect(consultText({ id: "t2", title: 'A "quoted" head' })).toContain('"A \\"quoted\\" head" (session ID t2)');
  });
});

describe("the head control", () => {
  it("a worker goes back to its parent, or says the parent is gone", () => {
    seed([thread({ id: "w1", delegatedBy: "t1", title: "Check" }), thread({ id: "t1", title: "Head of QA", headInstructions: "x" })]);
    const { unmount } = render(<HeadControl />);
    act(() => screen.getByRole("button", { name: "Back to Head of QA" }).click());
    expect(getWorkspace().activeThreadId).toBe("t1");
    unmount();
    seed([thread({ id: "w1", delegatedBy: "gone", title: "Check" })]);
    render(<HeadControl />);
    expect((screen.getByRole("button", { name: "Parent thread removed" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a parent lists its workers, waiting first", () => {
    seed([
      thread({ id: "t1", title: "Main", titleSet: true }),
      thread({ id: "w1", delegatedBy: "t1", title: "Done one", report: "ok", updatedAt: 9 }),
      thread({ id: "w2", delegatedBy: "t1", title: "Asking", question: { title: "q", questions: [] } as never, updatedAt: 1 }),
    ]);
    render(<HeadControl />);
    const button = screen.getByRole("button", { name: /Subagents/ });
    expect(button.textContent).toContain("Waiting for you");
    act(() => button.click());
    expect([...document.querySelectorAll(".head-panel .worker-row")].map((row) => row.textContent)).toEqual([
      expect.stringContaining("AskingWaiting for you"),
      expect.stringContaining("Done oneDone"),
    ]);
  });
});

describe("the inbox view", () => {
  it("heads with the counts, the first question and its status, and dismisses", () => {
    seed([
      thread({ id: "t1", title: "Head", titleSet: true, inbox: [note({ id: "u", text: "Shipped v2." }), note({ id: "q", text: "Is the API frozen?" })] }),
      thread({ id: "t2", title: "Frontend", titleSet: true }),
    ]);
    render(<InboxView threadId="t1" />);
    const head = screen.getByRole("button", { expanded: false });
    expect(head.textContent).toBe("1 question · 1 updateIs the API frozen?Included next turn");
    act(() => head.click());
    act(() => screen.getAllByRole("button", { name: "Dismiss message" })[0].click());
    expect(getWorkspace().threads[0].inbox!.map((m) => m.id)).toEqual(["u"]);
  });

  it.each([
    { name: "no tool", patch: { tools: [{ name: "claude", path: null }] }, want: "Set up the selected agent in Settings first." },
    { name: "no sharing", patch: { shareContext: false }, want: "Turn on “Hand off context” in Settings to review messages." },
    { name: "running", thread: { status: "running" as const }, want: "Review available after this run." },
    { name: "a queue", thread: { queue: [{ id: "x" }] as never }, want: "Finish or clear the queue first." },
    { name: "a sender elsewhere", senders: ["other"], want: "No senders available in this checkout." },
    { name: "ready", want: undefined },
  ])("Review now: $name", ({ patch, thread: fields, senders, want }) => {
    seed([thread({ id: "t1", title: "Head", titleSet: true, ...fields }), thread({ id: "t2", title: "Frontend", titleSet: true })]);
    if (patch?.tools) setWorkspace({ tools: patch.tools as never });
    if (patch?.shareContext === false) setWorkspace({ settings: { ...getWorkspace().settings, shareContext: false } });
    const state = getWorkspace();
    expect(reviewBlocked(state, state.threads[0], senders ?? ["t2"])).toBe(want);
  });
});
