import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import type { MenuItem } from "../../shell/overlays";
import type { Turn } from "../../shell/workspace/turnRecords";
import type { Thread } from "../../shell/workspace/records";

const runtime = vi.hoisted(() => ({
  runShellCommand: vi.fn(async () => {}), queueOrSend: vi.fn(async (_threadId: string, _text: string, _quotes?: unknown, _shots?: unknown) => {}), stopThread: vi.fn(), stopAndSend: vi.fn(), answerControl: vi.fn(),
  removeQueued: vi.fn(), editQueued: vi.fn(() => true), moveQueued: vi.fn(), startNextQueued: vi.fn(),
}));
const nativeMock = vi.hoisted(() => ({ native: { fsExists: vi.fn(), screenshotPreview: vi.fn(), oneshot: vi.fn() } }));
vi.mock("../../shell/native/native", () => nativeMock);
const overlays = vi.hoisted(() => ({ confirmDialog: vi.fn(async () => true), openMenuAt: vi.fn(), chooseFolder: vi.fn() }));
vi.mock("../run/runtime", () => runtime);
vi.mock("../../shell/overlays", () => overlays);

import { Composer } from "./Composer";
import { slots } from "../../shell/slots";
import { act } from "@testing-library/react";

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

describe("focus", () => {
  it("mounting leaves the focus in a palette or dialog opened meanwhile; a request takes it", () => {
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    const search = document.createElement("input");
    dialog.append(search);
    document.body.append(dialog);
    search.focus();
    render(<Composer threadId="t1" projectId="p1" />);
    expect(document.activeElement).toBe(search);
    act(() => setWorkspace({ focusComposer: getWorkspace().focusComposer + 1 }));
    expect(document.activeElement).toBe(screen.getByLabelText("Message"));
    dialog.remove();
  });

  it("mounting takes the focus when nothing else holds it", () => {
    render(<Composer threadId="t1" projectId="p1" />);
    expect(document.activeElement).toBe(screen.getByLabelText("Message"));
  });
});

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

const shellTurn = (prompt: string): Turn =>
  ({ id: prompt, prompt, provider: "claude", model: "", effort: "", access: "edits", startedAt: 0, status: "done", items: [], shell: true, exitCode: 0 }) as Turn;
const draftOf = () => getWorkspace().threads[0].draft;

describe("shell history", () => {
  it("recalls earlier commands with the arrows and asks before running a recalled one", async () => {
    setWorkspace({ turns: { t1: [shellTurn("make"), shellTurn("ls")] } });
    render(<Composer threadId="t1" projectId="p1" />);
    const field = screen.getByLabelText("Message");
    typeKeys(field, "!");
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(draftOf()).toBe("!ls");
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(draftOf()).toBe("!make");
    fireEvent.keyDown(field, { key: "ArrowDown" });
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(draftOf()).toBe("!");
    fireEvent.keyDown(field, { key: "ArrowUp" });
    fireEvent.keyDown(field, { key: "Enter" });
    await vi.waitFor(() => expect(overlays.confirmDialog).toHaveBeenCalledWith("ls", expect.objectContaining({ title: "Run this local command?" })));
    await vi.waitFor(() => expect(runtime.runShellCommand).toHaveBeenCalledWith("t1", "ls"));
  });
});

describe("slash commands", () => {
  it("says why a reserved command cannot run and keeps the draft", async () => {
    render(<Composer threadId="t1" projectId="p1" />);
    const field = screen.getByLabelText("Message");
    fireEvent.input(field, { target: { value: "/fork" }, inputType: "insertFromPaste" });
    fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Escape" });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(getWorkspace().toasts.map((t) => t.text)).toEqual(["Fork a thread after its first run finishes."]);
    expect(draftOf()).toBe("/fork");
    expect(runtime.queueOrSend).not.toHaveBeenCalled();
  });

  it("lists commands for a typed slash and inserts a saved one", () => {
    setWorkspace({ settings: { ...getWorkspace().settings, commands: [{ name: "explain", kind: "message", description: "Trace a function or feature", body: "Walk me through $ARGUMENTS." }] } });
    render(<Composer threadId="t1" projectId="p1" />);
    const field = screen.getByLabelText("Message");
    typeKeys(field, "/expl");
    const list = screen.getByRole("listbox", { name: "Commands" });
    expect(list.textContent).toContain("/explain");
    expect(list.textContent).toContain("Trace a function or feature");
    fireEvent.keyDown(field, { key: "Tab" });
    expect(draftOf()).toBe("/explain ");
    expect(screen.queryByRole("listbox", { name: "Commands" })).toBeNull();
  });

  it("expands a saved command with its arguments instead of sending", async () => {
    setWorkspace({ settings: { ...getWorkspace().settings, commands: [{ name: "explain", kind: "message", description: "", body: "Walk me through $ARGUMENTS." }] } });
    render(<Composer threadId="t1" projectId="p1" />);
    fireEvent.input(screen.getByLabelText("Message"), { target: { value: "/explain the cache" }, inputType: "insertFromPaste" });
    fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Enter" });
    await vi.waitFor(() => expect(draftOf()).toBe("Walk me through the cache."));
    expect(runtime.queueOrSend).not.toHaveBeenCalled();
  });
});

describe("access menu", () => {
  const menu = () => overlays.openMenuAt.mock.calls.at(-1)![1] as MenuItem[];
  const click = (label: string) => (menu().find((item) => "label" in item && item.label === label) as { onClick: () => void }).onClick();

  it("asks before full access and changes nothing when declined", async () => {
    overlays.confirmDialog.mockResolvedValueOnce(false);
    render(<Composer threadId="t1" projectId="p1" />);
    fireEvent.click(screen.getByTitle("Access Ctrl+Shift+A"));
    click("Full access");
    await vi.waitFor(() =>
      expect(overlays.confirmDialog).toHaveBeenCalledWith(
        "This agent can change files outside the project and run commands without asking. Allow full access?",
        { title: "Full access", kind: "warning", okLabel: "Allow full access", cancelLabel: "Cancel" },
      ),
    );
    expect(getWorkspace().threads[0].access).toBe("edits");
    click("Plan");
    await vi.waitFor(() => expect(getWorkspace().threads[0].access).toBe("plan"));
    expect(overlays.confirmDialog).toHaveBeenCalledTimes(1);
  });
});

describe("queue", () => {
  const queued = (id: string, text: string) => ({ id, text, provider: "claude" as const, model: "", effort: "", access: "edits" as const });

  it("edits a queued prompt, pausing the queue, and refuses a blank text", () => {
    setWorkspace({ threads: [{ ...thread, status: "running", queue: [queued("q1", "first"), queued("q2", "second")] }] });
    render(<Composer threadId="t1" projectId="p1" />);
    fireEvent.click(screen.getByRole("button", { name: "2 queued" }));
    fireEvent.click(screen.getAllByRole("button", { name: "Edit queued message" })[1]);
    expect(getWorkspace().threads[0].queuePaused).toBe(true);
    const editor = screen.getByRole("textbox", { name: "Edit queued message" });
    fireEvent.change(editor, { target: { value: "  " } });
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(editor, { target: { value: "second, better" } });
    fireEvent.keyDown(editor, { key: "Enter", metaKey: true });
    expect(runtime.editQueued).toHaveBeenCalledWith("t1", "q2", "second, better");
  });

  it("moves items with the runtime and cannot move past the ends", () => {
    setWorkspace({ threads: [{ ...thread, status: "running", queue: [queued("q1", "first"), queued("q2", "second")] }] });
    render(<Composer threadId="t1" projectId="p1" />);
    fireEvent.click(screen.getByRole("button", { name: "2 queued" }));
    const up = screen.getAllByRole("button", { name: "Move up" }) as HTMLButtonElement[];
    expect(up[0].disabled).toBe(true);
    fireEvent.click(up[1]);
    expect(runtime.moveQueued).toHaveBeenCalledWith("t1", "q2", -1);
  });
});

describe("suggested follow-up", () => {
  it("Tab puts the suggestion into the empty composer", () => {
    const done = { id: "u1", prompt: "fix", provider: "claude", model: "", effort: "", access: "edits", startedAt: 0, status: "done", items: [{ kind: "text", id: "x", text: "Done." }], promptSuggestion: "Run the tests" } as Turn;
    setWorkspace({ turns: { t1: [done] } });
    render(<Composer threadId="t1" projectId="p1" />);
    expect(screen.getByRole("group", { name: "Suggested follow-up" }).textContent).toContain("Run the tests");
    fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Tab" });
    expect(draftOf()).toBe("Run the tests");
  });
});

describe("model menu", () => {
  it("opens on the window event and on /model with a query, and switches the thread's model", async () => {
    render(<Composer threadId="t1" projectId="p1" />);
    act(() => {
      window.dispatchEvent(new Event("brindlex:model-menu"));
    });
    expect(screen.getByRole("dialog", { name: "Choose a model" })).toBeTruthy();
    fireEvent.keyDown(screen.getByLabelText("Find a model"), { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Choose a model" })).toBeNull();
    fireEvent.input(screen.getByLabelText("Message"), { target: { value: "/model son" }, inputType: "insertFromPaste" });
    fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Escape" });
    fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Enter" });
    await vi.waitFor(() => expect((screen.getByLabelText("Find a model") as HTMLInputElement).value).toBe("son"));
    fireEvent.keyDown(screen.getByLabelText("Find a model"), { key: "Enter" });
    expect(getWorkspace().threads[0].model).toBe("sonnet");
  });
});

describe("file drops", () => {
  it("mentions dropped files and attaches dropped images when dropped on the composer", async () => {
    nativeMock.native.fsExists.mockResolvedValue([true, false]);
    nativeMock.native.screenshotPreview.mockImplementation(async (path: string) => ({ path, digest: "d", preview: "data:image/jpeg;base64,AA==" }));
    setWorkspace({ projects: [{ id: "p1", name: "app", path: "/work/app", addedAt: 1 }] });
    const { container } = render(<Composer threadId="t1" projectId="p1" />);
    const dock = container.querySelector(".composer-dock")!;
    const original = document.elementFromPoint;
    document.elementFromPoint = () => dock;
    try {
      slots().services.handleFileDrop!({ type: "drop", paths: ["/work/app/docs/spec.pdf", "/tmp/shot.png"], position: { x: 1, y: 1 } });
      await vi.waitFor(() => expect(getWorkspace().threads[0].screenshots?.map((s) => s.path)).toEqual(["/tmp/shot.png"]));
      expect(draftOf()).toBe("@docs/spec.pdf");
      expect(screen.getByRole("button", { name: "Remove shot.png" })).toBeTruthy();
      // The preview is already a whole data address: the thumbnail shows it as it came.
      expect(container.querySelector(".screenshot-chip img")?.getAttribute("src")).toBe("data:image/jpeg;base64,AA==");
    } finally {
      document.elementFromPoint = original;
    }
  });
});

describe("sending keeps the draft unless the runtime took it", () => {
  const takeAsTurn = async (threadId: string, text: string) => {
    const turns = getWorkspace().turns;
    const turn = { id: `run-${text}`, prompt: text, provider: "claude", model: "", effort: "", access: "edits", startedAt: 0, status: "running", items: [] } as Turn;
    setWorkspace({ turns: { ...turns, [threadId]: [...(turns[threadId] ?? []), turn] } });
  };
  const setDraft = (draft: string) => setWorkspace({ threads: getWorkspace().threads.map((t) => ({ ...t, draft })) });

  it("clears the draft, quotes and screenshots of a prompt that became a turn", async () => {
    runtime.queueOrSend.mockImplementationOnce(takeAsTurn);
    setWorkspace({ threads: [{ ...thread, draft: "fix it", screenshots: [{ path: "/a.png", digest: "d", preview: "p" }], skipContext: true }] });
    render(<Composer threadId="t1" projectId="p1" />);
    fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Enter" });
    await vi.waitFor(() => expect(draftOf()).toBe(""));
    expect(getWorkspace().threads[0]).toMatchObject({ screenshots: [], skipContext: false });
  });

  it("keeps the draft when the runtime sent nothing", async () => {
    setDraft("fix it");
    render(<Composer threadId="t1" projectId="p1" />);
    fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Enter" });
    await vi.waitFor(() => expect(runtime.queueOrSend).toHaveBeenCalledWith("t1", "fix it", undefined, undefined));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(draftOf()).toBe("fix it");
  });

  it("keeps what was typed while the runtime loaded the transcript", async () => {
    let release: () => void = () => {};
    runtime.queueOrSend.mockImplementationOnce(async (threadId: string, text: string) => {
      await new Promise<void>((resolve) => (release = resolve));
      await takeAsTurn(threadId, text);
    });
    setDraft("first");
    render(<Composer threadId="t1" projectId="p1" />);
    fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Enter" });
    await vi.waitFor(() => expect(runtime.queueOrSend).toHaveBeenCalledTimes(1));
    setDraft("second");
    release();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(draftOf()).toBe("second");
  });

  it("a second press while an interrupt is stopping the run sends nothing more", async () => {
    let stopped: (ok: boolean) => void = () => {};
    runtime.stopAndSend.mockImplementationOnce(() => new Promise<boolean>((resolve) => (stopped = resolve)));
    const running = { id: "r1", prompt: "go", provider: "claude", model: "", effort: "", access: "edits", startedAt: 0, status: "running", items: [] } as Turn;
    setWorkspace({ threads: [{ ...thread, status: "running", draft: "do this instead" }], turns: { t1: [running] } });
    const runTable = await import("../run/runTable");
    vi.spyOn(runTable, "currentRun").mockReturnValue({ turnId: "r1" } as never);
    render(<Composer threadId="t1" projectId="p1" />);
    const field = screen.getByLabelText("Message");
    fireEvent.keyDown(field, { key: "Enter", metaKey: true });
    await vi.waitFor(() => expect(runtime.stopAndSend).toHaveBeenCalledTimes(1));
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.keyDown(field, { key: "Enter", metaKey: true });
    stopped(true);
    await vi.waitFor(() => expect(draftOf()).toBe(""));
    expect(runtime.queueOrSend).not.toHaveBeenCalled();
    expect(runtime.stopAndSend).toHaveBeenCalledTimes(1);
  });
});

describe("around the field", () => {
  const project = { id: "p1", name: "app", path: "/work/app", addedAt: 1, folders: [{ path: "web", kind: "Vite" }] };

  it("offers /commit whenever the project has a folder to commit in", () => {
    setWorkspace({ projects: [project] });
    render(<Composer threadId="t1" projectId="p1" />);
    typeKeys(screen.getByLabelText("Message"), "/comm");
    expect(screen.getByRole("listbox", { name: "Commands" }).textContent).toContain("/commit");
  });

  it("names the folder a shell command runs in", () => {
    setWorkspace({ projects: [project], threads: [{ ...thread, folder: "web", draft: "!ls" }] });
    render(<Composer threadId="t1" projectId="p1" />);
    expect(screen.getByText("Local shell /work/app/web")).toBeTruthy();
  });

  it("steps back from history to a restored shell draft", () => {
    setWorkspace({ threads: [{ ...thread, draft: "!make te" }], turns: { t1: [shellTurn("ls")] } });
    render(<Composer threadId="t1" projectId="p1" />);
    const field = screen.getByLabelText("Message");
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(draftOf()).toBe("!ls");
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(draftOf()).toBe("!make te");
  });

  it("takes an insertion once, even when it mounts again", async () => {
    const { insertIntoComposer } = await import("../../shell/actions/layoutActions");
    const first = render(<Composer threadId="t1" projectId="p1" />);
    act(() => insertIntoComposer("Add to chat"));
    expect(draftOf()).toBe("Add to chat");
    first.unmount();
    render(<Composer threadId="t1" projectId="p1" />);
    expect(draftOf()).toBe("Add to chat");
  });

  it("grows the field to its content where the platform cannot", () => {
    vi.stubGlobal("CSS", { supports: () => false });
    const height = vi.spyOn(HTMLTextAreaElement.prototype, "scrollHeight", "get").mockReturnValue(96);
    try {
      setWorkspace({ threads: [{ ...thread, draft: "one\ntwo\nthree" }] });
      render(<Composer threadId="t1" projectId="p1" />);
      expect((screen.getByLabelText("Message") as HTMLTextAreaElement).style.height).toBe("96px");
    } finally {
      vi.unstubAllGlobals();
      height.mockRestore();
    }
  });
});
