import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetWorkspace, setWorkspace } from "../../../shell/workspace/store";
import type { Thread } from "../../../shell/workspace/records";
import type { PendingRequest, Question } from "../../../shell/workspace/turnRecords";

const runtime = vi.hoisted(() => ({ answerControl: vi.fn(async () => true) }));
vi.mock("../../run/runtime", () => runtime);

import { RequestCard } from "./RequestCard";

const thread: Thread = {
  id: "t1", projectId: "p1", title: "T", createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "", access: "auto", sessions: {}, status: "running",
};
const q = (id: string, fields: Partial<Question> = {}): Question => ({ id, question: `Question ${id}?`, multiSelect: false, isSecret: false, options: [], ...fields });

function show(request: PendingRequest) {
  setWorkspace({ threads: [thread], requests: { t1: [request] } });
  return render(<RequestCard threadId="t1" />);
}

beforeEach(() => {
  resetWorkspace();
  vi.clearAllMocks();
});
afterEach(cleanup);

describe("question card", () => {
  const request: PendingRequest = {
    id: "req", runId: "run", tool: "AskUserQuestion", title: "Claude has a question",
    questions: [q("0", { options: [{ label: "PDF", description: "Printable" }, { label: "HTML" }] }), q("1", { multiSelect: true, options: [{ label: "web" }, { label: "api" }] })],
  };

  it("pages through the questions and sends all answers at once", async () => {
    show(request);
    expect(screen.getByText("1 of 2")).toBeTruthy();
    const next = screen.getByRole("button", { name: "Next" }) as HTMLButtonElement;
    expect(next.disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /PDF/ }));
    fireEvent.click(next);
    expect(screen.getByText("2 of 2")).toBeTruthy();
    expect(screen.getByText("Select all that apply")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "web" }));
    fireEvent.change(screen.getByLabelText("Or type your own answer"), { target: { value: "docs" } });
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByRole("button", { name: /PDF/ }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    fireEvent.click(screen.getByRole("button", { name: "Send answers" }));
    await vi.waitFor(() =>
      expect(runtime.answerControl).toHaveBeenCalledWith("t1", { type: "answers", id: "req", answers: { 0: ["PDF"], 1: ["web", "docs"] } }, "run", false),
    );
    expect(runtime.answerControl).toHaveBeenCalledTimes(1);
  });

  it("Return in a secret answer field submits", async () => {
    show({ ...request, questions: [q("a", { isSecret: true })] });
    const field = screen.getByLabelText("Your answer") as HTMLInputElement;
    expect(field.type).toBe("password");
    fireEvent.change(field, { target: { value: "s3cret" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await vi.waitFor(() => expect(runtime.answerControl).toHaveBeenCalledWith("t1", { type: "answers", id: "req", answers: { a: ["s3cret"] } }, "run", false));
  });

  it("Skip sends an empty answer set", async () => {
    show(request);
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    await vi.waitFor(() => expect(runtime.answerControl).toHaveBeenCalledWith("t1", { type: "answers", id: "req", answers: {} }, "run", false));
  });

  it("keeps answers of an unfinished card when it mounts again", () => {
    const first = show(request);
    fireEvent.click(screen.getByRole("button", { name: "HTML" }));
    first.unmount();
    render(<RequestCard threadId="t1" />);
    expect(screen.getByRole("button", { name: "HTML" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("a question request it cannot read offers only Skip", () => {
    show({ id: "x", runId: "run", tool: "AskUserQuestion", title: "Claude has a question" });
    expect(screen.getByText("This question could not be displayed. Skip it to continue.")).toBeTruthy();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Skip"]);
  });
});

describe("permission card", () => {
  const request: PendingRequest = {
    id: 7, runId: "run", tool: "Bash", title: "Run this command?", detail: "npm test",
    allowance: { key: "k", label: "Run npm test", provider: "claude", access: "auto" },
  };

  it("Allow & remember answers with remember set and the id unchanged", async () => {
    show(request);
    fireEvent.click(screen.getByRole("button", { name: "Allow & remember" }));
    await vi.waitFor(() => expect(runtime.answerControl).toHaveBeenCalledWith("t1", { type: "approval", id: 7, allow: true }, "run", true));
  });

  it("shows the failure note when the reply did not go through", async () => {
    runtime.answerControl.mockResolvedValueOnce(false);
    show(request);
    fireEvent.click(screen.getByRole("button", { name: "Decline" }));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Reply not sent. Check the request and try again.");
  });

  it("hides the allow buttons when the request forbids accepting", () => {
    show({ ...request, canAccept: false });
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Decline"]);
  });
});
