import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetWorkspace, setWorkspace } from "../../shell/store";
import type { Thread } from "../../shell/records";

const runtime = vi.hoisted(() => ({ runShellCommand: vi.fn(async () => {}), queueOrSend: vi.fn(async () => {}), stopThread: vi.fn(), stopAndSend: vi.fn(), answerControl: vi.fn(), removeQueued: vi.fn() }));
const overlays = vi.hoisted(() => ({ confirmDialog: vi.fn(async () => true) }));
vi.mock("../runtime", () => runtime);
vi.mock("../../shell/overlays", () => overlays);

import { Composer } from "./Composer";

const thread: Thread = {
  id: "t1", projectId: "p1", title: "New thread", createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "",
  access: "edits", sessions: {}, status: "idle",
};

beforeEach(() => {
  resetWorkspace();
  setWorkspace({ threads: [thread], turns: { t1: [] }, activeThreadId: "t1", activeProjectId: "p1" });
  vi.clearAllMocks();
});
afterEach(cleanup);

function typeKeys(field: HTMLElement, text: string) {
  let value = (field as HTMLTextAreaElement).value;
  for (const ch of text) {
    value += ch;
    fireEvent.input(field, { target: { value }, inputType: "insertText" });
  }
}

describe("shell mode", () => {
  it("runs a command typed by hand at once", async () => {
    render(<Composer threadId="t1" projectId="p1" />);
    const field = screen.getByLabelText("Message");
    typeKeys(field, "!ls");
    fireEvent.keyDown(field, { key: "Enter" });
    await vi.waitFor(() => expect(runtime.runShellCommand).toHaveBeenCalledWith("t1", "ls"));
    expect(overlays.confirmDialog).not.toHaveBeenCalled();
  });

  it("asks before running a pasted or inserted command, and not at all when declined", async () => {
    overlays.confirmDialog.mockResolvedValueOnce(false);
    render(<Composer threadId="t1" projectId="p1" />);
    const field = screen.getByLabelText("Message");
    fireEvent.input(field, { target: { value: "!rm -rf build" }, inputType: "insertFromPaste" });
    fireEvent.keyDown(field, { key: "Enter" });
    await vi.waitFor(() => expect(overlays.confirmDialog).toHaveBeenCalledWith("rm -rf build", expect.objectContaining({ title: "Run this local command?", okLabel: "Run" })));
    expect(runtime.runShellCommand).not.toHaveBeenCalled();
  });
});
