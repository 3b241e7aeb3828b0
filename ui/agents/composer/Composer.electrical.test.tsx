// Sending a board job: the composer waits for the electrical tool check, and sends only when the
// thread, draft and options it checked for are still the ones on screen.

import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import type { Thread } from "../../shell/workspace/records";

const runtime = vi.hoisted(() => ({
  runShellCommand: vi.fn(async () => {}), queueOrSend: vi.fn(async (_threadId: string, _text: string, _quotes?: unknown, _shots?: unknown) => {}), stopThread: vi.fn(), stopAndSend: vi.fn(async () => true), answerControl: vi.fn(),
  removeQueued: vi.fn(), editQueued: vi.fn(() => true), moveQueued: vi.fn(), startNextQueued: vi.fn(),
}));
vi.mock("../run/runtime", () => runtime);
vi.mock("../../shell/native/native", () => ({ native: { fsExists: vi.fn(), screenshotPreview: vi.fn(), oneshot: vi.fn() }, directCommands: {} }));
vi.mock("../../shell/overlays", () => ({ confirmDialog: vi.fn(async () => true), openMenuAt: vi.fn(), chooseFolder: vi.fn() }));
const confirm = vi.hoisted(() => ({ fn: vi.fn<(root: string, job: string) => Promise<boolean>>() }));
vi.mock("../neighbours", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../neighbours")>()),
  confirmElectricalTools: confirm.fn,
}));

import { provideElectrical } from "../../electrical/register";
import { loadNeighbours } from "../neighbours";
import { Composer } from "./Composer";

// The chip, the skills and the tool check are the electrical area's, registered as the entry
// registers them; the thread view loads the skills before it draws the composer.
provideElectrical();
beforeAll(() => loadNeighbours());

const thread: Thread = {
  id: "t1", projectId: "p1", title: "New thread", createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "",
  access: "edits", sessions: {}, status: "idle",
};

beforeEach(() => {
  resetWorkspace();
  setWorkspace({
    projects: [{ id: "p1", name: "board", path: "/work/board", addedAt: 0 }],
    threads: [thread],
    turns: { t1: [] },
    activeThreadId: "t1",
    activeProjectId: "p1",
  });
  vi.clearAllMocks();
  // The runtime takes the prompt as a new turn.
  runtime.queueOrSend.mockImplementation(async (threadId: string, text: string) => {
    const turns = getWorkspace().turns;
    setWorkspace({ turns: { ...turns, [threadId]: [...(turns[threadId] ?? []), { id: `run-${text}`, prompt: text, provider: "claude", model: "", effort: "", access: "edits", startedAt: 0, status: "running", items: [] } as never] } });
  });
});
afterEach(cleanup);

const patchThread = (patch: Partial<Thread>) =>
  setWorkspace({ threads: getWorkspace().threads.map((t) => (t.id === "t1" ? { ...t, ...patch } : t)) });

/** Types the draft, presses Return and leaves the tool check waiting on the returned resolver. */
function sendWhileChecking(draft: string) {
  let answer: (ok: boolean) => void = () => {};
  confirm.fn.mockImplementationOnce(() => new Promise<boolean>((resolve) => (answer = resolve)));
  patchThread({ draft });
  render(<Composer threadId="t1" projectId="p1" />);
  fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Enter" });
  return (ok: boolean) => answer(ok);
}

describe("board jobs wait for the electrical tool check", () => {
  it.each([
    ["/ee-build the sensor board", "build"],
    ["/ee-board", "drc"],
    ["/ee-route\nrun it on main.dsn", "freerouting"],
  ])("%j is checked as %s, then sent", async (draft, job) => {
    const answer = sendWhileChecking(draft);
    await vi.waitFor(() => expect(confirm.fn).toHaveBeenCalledWith("/work/board", job));
    expect(runtime.queueOrSend).not.toHaveBeenCalled();
    answer(true);
    await vi.waitFor(() => expect(runtime.queueOrSend).toHaveBeenCalledWith("t1", draft.trim(), undefined, undefined));
    expect(getWorkspace().threads[0].draft).toBe("");
  });

  it.each([
    ["a draft that is no board job", "/ee-buildx now", "edits"],
    ["plan access", "/ee-build", "plan"],
  ])("%s is sent without a check", async (_name, draft, access) => {
    patchThread({ draft, access: access as Thread["access"] });
    render(<Composer threadId="t1" projectId="p1" />);
    fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Enter" });
    await vi.waitFor(() => expect(runtime.queueOrSend).toHaveBeenCalledWith("t1", draft, undefined, undefined));
    expect(confirm.fn).not.toHaveBeenCalled();
  });

  it("a refused check sends nothing and keeps the draft", async () => {
    const answer = sendWhileChecking("/ee-build");
    await vi.waitFor(() => expect(confirm.fn).toHaveBeenCalled());
    answer(false);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(runtime.queueOrSend).not.toHaveBeenCalled();
    expect(getWorkspace().threads[0].draft).toBe("/ee-build");
  });

  it.each<[string, () => void]>([
    ["the draft", () => patchThread({ draft: "/ee-build something else" })],
    ["the screenshots", () => patchThread({ screenshots: [{ path: "/tmp/a.png", digest: "d", preview: "p" }] })],
    ["the access", () => patchThread({ access: "auto" })],
    ["the provider", () => patchThread({ provider: "codex" })],
    ["the model", () => patchThread({ model: "opus" })],
    ["the folder", () => patchThread({ folder: "firmware" })],
    ["the root", () => setWorkspace({ projects: [{ id: "p1", name: "board", path: "/work/moved", addedAt: 0 }] })],
    ["the thread", () => setWorkspace({ threads: [] })],
  ])("a change of %s while checking sends nothing", async (_name, change) => {
    const answer = sendWhileChecking("/ee-build");
    await vi.waitFor(() => expect(confirm.fn).toHaveBeenCalled());
    change();
    answer(true);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(runtime.queueOrSend).not.toHaveBeenCalled();
    expect(runtime.stopAndSend).not.toHaveBeenCalled();
  });

  it("a second Return while the check is open sends once", async () => {
    const answer = sendWhileChecking("/ee-build");
    await vi.waitFor(() => expect(confirm.fn).toHaveBeenCalledTimes(1));
    fireEvent.keyDown(screen.getByLabelText("Message"), { key: "Enter" });
    answer(true);
    await vi.waitFor(() => expect(runtime.queueOrSend).toHaveBeenCalledTimes(1));
    expect(confirm.fn).toHaveBeenCalledTimes(1);
  });
});

describe("the EE chip", () => {
  const withProfile = (electrical: unknown) =>
    setWorkspace({ projects: [{ id: "p1", name: "board", path: "/work/board", addedAt: 0, electrical: electrical as never }] });
  const chip = () => screen.queryByTitle("EE mode is on. Review the design and pins shared with this thread.");
  const pins = (count: number) => Array.from({ length: count }, (_, i) => ({ ref: "U1", pad: String(i), signal: "", net: "", type: "", name: "", gpio: "", note: "" }));

  it.each<[string, unknown, string | null]>([
    ["the design and its pin count", { enabled: true, source: "hw/blink.kicad_pcb", maps: [{ source: "hw/blink.kicad_pcb", modified: 1, pins: pins(3) }] }, "blink.kicad_pcb3 pins"],
    ["one pin", { enabled: true, source: "a.net", pinSource: "a.net", maps: [{ source: "a.net", modified: 1, pins: pins(1) }] }, "a.net1 pin"],
    ["no design yet", { enabled: true }, "Electrical engineering"],
    ["EE mode off", { enabled: false, source: "a.kicad_pcb" }, null],
    ["no profile", undefined, null],
  ])("shows %s", (_name, electrical, text) => {
    withProfile(electrical);
    render(<Composer threadId="t1" projectId="p1" />);
    expect(chip()?.textContent ?? null).toBe(text);
  });

  it("hides in shell mode, and opens the electrical panel", () => {
    withProfile({ enabled: true, source: "a.kicad_pcb" });
    patchThread({ draft: "!ls" });
    render(<Composer threadId="t1" projectId="p1" />);
    expect(chip()).toBeNull();
    cleanup();
    patchThread({ draft: "" });
    render(<Composer threadId="t1" projectId="p1" />);
    fireEvent.click(chip()!);
    expect(getWorkspace().projects[0].electrical).toEqual({ enabled: true, source: "a.kicad_pcb" });
  });
});

describe("inserting an electrical task", () => {
  const insert = (text: string) => setWorkspace({ composerInsert: { text, n: (getWorkspace().composerInsert?.n ?? 0) + 1 } });

  it("goes before the draft on a line of its own; in shell mode it is refused", async () => {
    patchThread({ draft: "keep this" });
    render(<Composer threadId="t1" projectId="p1" />);
    insert("/ee-pins Check the firmware pin definitions against the design. ");
    await vi.waitFor(() => expect(getWorkspace().threads[0].draft).toBe("/ee-pins Check the firmware pin definitions against the design. \nkeep this"));
    patchThread({ draft: "!make flash" });
    insert("/ee-fab Check this revision and the fabrication files for discrepancies. ");
    await vi.waitFor(() => expect(getWorkspace().toasts.map((t) => t.text)).toContain("Exit shell mode before adding an electrical task."));
    expect(getWorkspace().threads[0].draft).toBe("!make flash");
  });

  it("choosing a skill in the / menu puts its prompt in place of the typed word", async () => {
    patchThread({ draft: "" });
    render(<Composer threadId="t1" projectId="p1" />);
    const field = screen.getByLabelText("Message") as HTMLTextAreaElement;
    let value = "";
    for (const ch of "/ee-bo") fireEvent.input(field, { target: { value: (value += ch) }, inputType: "insertText" });
    const list = screen.getByRole("listbox", { name: "Commands" });
    const option = [...list.querySelectorAll('[role="option"]')].find((row) => row.firstElementChild?.textContent === "/ee-bom")!;
    expect(option.textContent).toContain("Group fitted parts and check purchasing details and possible substitutes.");
    fireEvent.mouseDown(option);
    expect(getWorkspace().threads[0].draft).toBe("/ee-bom Review the bill of materials and flag missing order information. ");
  });
});
