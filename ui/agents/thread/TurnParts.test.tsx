// The thread view around its replies, as rendered: worker reports under a head's turn, received
// session messages with the way to their sender, the shared-notes action of a workspace, the
// review thread's start, the token count's breakdown and usage, an empty head thread, and a
// worker's dismissed question reaching its parent through the real runtime.

import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Project, Thread } from "../../shell/workspace/records";
import { getWorkspace } from "../../shell/workspace/store";
import { answerControl } from "../run/runtime";
import { project, settle, startWorld, stopWorld, thread, type World } from "../run/runtimeCases";
import { installTeamHooks } from "../team/hooks";
import type { SessionMessage, Turn, WorkerReport } from "../../shell/workspace/turnRecords";
import { ThreadView } from "./ThreadView";

let world: World | undefined;
let release: (() => void) | undefined;

/** Opens a folded report as a click on its summary does. */
function unfold(report: Element) {
  act(() => {
    (report as HTMLDetailsElement).open = true;
    report.dispatchEvent(new Event("toggle"));
  });
}

const turn = (fields: Partial<Turn> = {}): Turn => ({
  id: "run1", prompt: "Ship the release", provider: "claude", model: "", effort: "", access: "auto", startedAt: 1_000, endedAt: 61_000,
  status: "done", items: [{ kind: "text", id: "run1:0", text: "Checked the **release**." }], ...fields,
});

function open(fields: { projects?: Project[]; threads?: Thread[]; turns?: Record<string, Turn[]> }) {
  world = startWorld({ projects: fields.projects ?? [project()], threads: fields.threads ?? [thread()], turns: fields.turns });
}

beforeEach(() => {
  // jsdom has no element scrolling.
  Element.prototype.scrollTo = function () {} as Element["scrollTo"];
});
afterEach(() => {
  cleanup();
  release?.();
  if (world) stopWorld(world);
  world = release = undefined;
});

describe("a head's turn with worker reports", () => {
  const reports: WorkerReport[] = [
    { task: "Run npm test in web/ and report the failures with their file names.", result: "All **12** tests pass.", title: "Run the tests", outcome: "finished", workerId: "w1", provider: "claude", model: "haiku" },
    { task: "Lint", result: "ESLint stopped: `eslint.config.js` is missing.", title: "Lint", outcome: "failed", workerId: "w2", provider: "claude", model: "haiku" },
  ];

  it("folds each report under its subagent line, with the task where the title differs and the result as Markdown", () => {
    open({ threads: [thread({ title: "Head of QA", headInstructions: "Own release quality." })], turns: { t1: [turn({ workerReports: reports })] } });
    const { container } = render(<ThreadView />);
    const shown = [...container.querySelectorAll(".worker-report")] as HTMLDetailsElement[];
    expect(shown.map((report) => report.querySelector("summary")!.textContent)).toEqual(["Subagent Run the tests finished", "Subagent Lint failed"]);
    // Folded, a report holds no text that find could match out of sight.
    expect(shown.every((report) => !report.open && !report.querySelector(".worker-report-body"))).toBe(true);
    shown.forEach(unfold);
    // The task only where the title does not already say it.
    expect(shown[0].querySelector(".worker-task")?.textContent).toBe(reports[0].task);
    expect(shown[1].querySelector(".worker-task")).toBeNull();
    expect(shown[0].querySelector(".markdown strong")?.textContent).toBe("12");
    expect(shown[1].querySelector(".markdown code")?.textContent).toBe("eslint.config.js");
    expect(shown[1].dataset.outcome).toBe("failed");
  });
});

describe("received session messages", () => {
  const message = (from: string, fromTitle: string): SessionMessage => ({
    id: `m-${from}`, from, fromTitle, to: "t1", toTitle: "Frontend", text: `Is the API frozen? (${fromTitle})`, sentAt: Date.UTC(2025, 0, 2, 9, 30),
  });

  it("show their time and open the sender's thread, or say that it is gone", () => {
    open({
      threads: [thread({ title: "Frontend", titleSet: true }), thread({ id: "t2", title: "Backend lead", titleSet: true })],
      turns: { t1: [turn({ receivedMessages: [message("t2", "Backend"), message("t9", "Old head")] })], t2: [] },
    });
    const { container } = render(<ThreadView />);
    const [live, gone] = [...container.querySelectorAll(".receipt")] as HTMLElement[];
    // The sender's current title; the one it had is all that is left of a deleted sender.
    expect(live.querySelector("summary")?.textContent).toBe("Received from Backend lead");
    expect(gone.querySelector("summary")?.textContent).toBe("Received from Old head");
    expect(live.querySelector("time")?.textContent).toBe(new Date(Date.UTC(2025, 0, 2, 9, 30)).toLocaleTimeString());
    expect(within(gone).queryByRole("button")).toBeNull();
    expect(gone.textContent).toContain("Old head · Thread unavailable");
    fireEvent.click(within(live).getByRole("button", { name: "Open thread Backend lead" }));
    expect(getWorkspace().activeThreadId).toBe("t2");
  });
});

describe("Add to shared notes", () => {
  const folders = [{ path: "web", kind: "Vite" }];

  it.each<[string, Partial<Project>, Partial<Thread>, Partial<Turn>, boolean]>([
    ["a finished reply in a workspace", { folders }, {}, {}, true],
    ["a project without workspace folders", {}, {}, {}, false],
    ["a thread in a worktree", { folders }, { worktree: { path: "/work/app-wt", branch: "fix" } }, {}, false],
    ["a failed reply", { folders }, {}, { status: "error", error: "boom" }, false],
  ])("%s", (_name, projectFields, threadFields, turnFields, offered) => {
    open({ projects: [project({ notes: "Deploy from main.", ...projectFields })], threads: [thread(threadFields)], turns: { t1: [turn(turnFields)] } });
    render(<ThreadView />);
    const button = screen.queryByRole("button", { name: "Add to shared notes" });
    expect(!!button).toBe(offered);
    if (!button) return;
    fireEvent.click(button);
    expect(getWorkspace().dialog).toEqual({ kind: "workspace", projectId: "p1", notes: true, excerpt: "Checked the **release**." });
  });
});

describe("a review thread before its first turn", () => {
  const review = thread({ id: "r1", title: "Review · Ship it", forkedFrom: { id: "t1", title: "Ship it", review: true } });

  it("shows the second-opinion start and goes back to the original thread", () => {
    open({ threads: [review, thread({ title: "Ship it, renamed" })], turns: { r1: [], t1: [turn()] } });
    const { container } = render(<ThreadView />);
    expect(container.querySelector(".empty-thread h2")?.textContent).toBe("Second opinion");
    screen.getByText("Edit the question below. You can bring the reply back to the original thread.");
    fireEvent.click(screen.getByRole("button", { name: "Back to Ship it, renamed" }));
    expect(getWorkspace().activeThreadId).toBe("t1");
  });

  it("says so when the original is gone", () => {
    open({ threads: [review], turns: { r1: [] } });
    render(<ThreadView />);
    fireEvent.click(screen.getByRole("button", { name: "Back to Ship it" }));
    expect(getWorkspace().activeThreadId).toBe("r1");
    expect(getWorkspace().toasts.at(-1)).toMatchObject({ text: "The original thread was deleted", kind: "error" });
  });
});

describe("the tokens fact", () => {
  it("breaks the count down in its tooltip and opens the thread's usage", () => {
    const usage = { input: 12_400, output: 830, cached: 51_000, total: 64_230 };
    open({ turns: { t1: [turn({ tokens: 64_230, usage })] } });
    render(<ThreadView />);
    const fact = screen.getByRole("button", { name: "64.2K tokens" });
    expect(fact.getAttribute("title")).toBe("12,400 input · 830 output · 51,000 cache read");
    fireEvent.click(fact);
    expect(getWorkspace().dialog).toMatchObject({ kind: "settings", tab: "usage", threadUsage: "t1" });
  });
});

describe("an empty thread", () => {
  it.each<[string, string, Partial<Thread>]>([
    ["a head", "Head of QA", { title: "Head of QA", headInstructions: "Own release quality." }],
    ["a thread in the project folder", "app", { title: "Fix the build" }],
  ])("of %s is headed %j", (_name, heading, fields) => {
    open({ threads: [thread(fields)], turns: { t1: [] } });
    const { container } = render(<ThreadView />);
    expect(container.querySelector(".empty-thread h2")?.textContent).toBe(heading);
  });
});

describe("a worker's question dismissed", () => {
  it("reports the task cancelled to the parent, whose turn shows it", async () => {
    const question = { id: "q1", runId: "wrun", provider: "claude" as const, title: "Which branch?", questions: [] };
    const worker = thread({ id: "w1", title: "Pick a branch", titleSet: true, delegatedBy: "t1", question });
    const workerTurn = turn({ id: "wrun", prompt: "Find the release branch and tag it.", items: [{ kind: "text", id: "wrun:0", text: "Which branch should I tag?" }] });
    open({ threads: [thread({ title: "Head of QA", headInstructions: "Own release quality." }), worker], turns: { t1: [turn()], w1: [workerTurn] } });
    release = installTeamHooks();
    const { container } = render(<ThreadView />);
    await act(async () => {
      expect(await answerControl("w1", { type: "answers", id: "q1", answers: {} }, "wrun")).toBe(true);
      await settle();
    });
    expect(getWorkspace().threads.find((entry) => entry.id === "w1")?.question).toBeUndefined();
    expect(getWorkspace().turns.t1[0].workerReports).toMatchObject([{ outcome: "cancelled", result: "Task cancelled while awaiting input.", workerId: "w1" }]);
    const report = container.querySelector(".worker-report") as HTMLElement;
    expect(report.querySelector("summary")?.textContent).toBe("Subagent Pick a branch cancelled");
    unfold(report);
    expect(report.querySelector(".worker-task")?.textContent).toBe("Find the release branch and tag it.");
    expect(report.querySelector(".markdown")?.textContent).toBe("Task cancelled while awaiting input.");
  });
});
