// Opening the electrical panel from the rest of the interface, the busy check of the close
// guard, a mounted panel's scans, and the services the electrical area gives the shell.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Turn } from "../../shell/workspace/turnRecords";
import type { Thread } from "../../shell/workspace/records";
import { paletteActions } from "../../shell/palette/actions";
import { registerRightTab, resetSlots, service } from "../../shell/slots";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { provideElectrical } from "../register";
import { resetEeToolsState, setEeToolsState } from "../toolsStore";
import { electricalBusy, mountElectricalPanel, openElectrical } from "./runtime";
import { resetPanel, sessionOf, updateSession } from "./store";

const native = vi.hoisted(() => ({ eeTools: vi.fn(async () => null), eeScan: vi.fn(async () => ({ files: [], truncated: false })) }));
vi.mock("../../shell/native/native", () => ({ directCommands: native, native: {} }));

const ROOT = "/work/board";
const thread = (patch: Partial<Thread> = {}): Thread => ({
  id: "t1", projectId: "p1", title: "t", createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "", access: "edits", sessions: {}, status: "idle", ...patch,
});
const turn = (status: Turn["status"]): Turn => ({ id: `r-${status}`, prompt: "x", provider: "claude", model: "", effort: "", access: "edits", startedAt: 0, status, items: [] });

beforeEach(() => {
  resetWorkspace();
  resetPanel();
  resetSlots();
  resetEeToolsState();
  vi.clearAllMocks();
  setWorkspace({ projects: [{ id: "p1", name: "board", path: ROOT, addedAt: 0 }], threads: [thread()], activeThreadId: "t1" });
});
afterEach(() => resetSlots());

describe("opening the electrical panel", () => {
  it("turns EE mode on for a project without a profile, saved on the project", () => {
    openElectrical();
    expect(getWorkspace().projects[0].electrical).toEqual({ enabled: true });
  });

  it("leaves a profile that exists as it is", () => {
    setWorkspace({ projects: [{ id: "p1", name: "board", path: ROOT, addedAt: 0, electrical: { enabled: false, source: "a.kicad_pcb" } }] });
    openElectrical();
    expect(getWorkspace().projects[0].electrical).toEqual({ enabled: false, source: "a.kicad_pcb" });
  });

  it("opens a file given absolute or relative in the current folder's session", () => {
    openElectrical(`${ROOT}/out/a.gtl`);
    expect(sessionOf(ROOT)).toMatchObject({ view: "gerbers", asset: "out/a.gtl" });
    openElectrical("hw/a.kicad_pcb");
    expect(getWorkspace().projects[0].electrical).toMatchObject({ enabled: true, source: "hw/a.kicad_pcb" });
  });

  it("in a worktree thread the profile is the session's", () => {
    setWorkspace({ threads: [thread({ worktree: { path: "/trees/board-x", branch: "brindlex/x" } })] });
    openElectrical();
    expect(sessionOf("/trees/board-x").profile).toEqual({ enabled: true });
    expect(getWorkspace().projects[0].electrical).toBeUndefined();
  });

  it("does nothing without a project", () => {
    setWorkspace({ projects: [], threads: [], activeThreadId: undefined });
    openElectrical();
    expect(getWorkspace().ui.rightTab).not.toBe("electrical");
  });

  it("shows the electrical tab only once a tab is registered for it", () => {
    setWorkspace({ ui: { ...getWorkspace().ui, right: true, rightTab: "files" } });
    openElectrical();
    expect(getWorkspace().ui.rightTab).toBe("files");
    registerRightTab({ tab: "electrical", label: "Electrical", body: () => null });
    openElectrical();
    expect(getWorkspace().ui).toMatchObject({ right: true, rightTab: "electrical" });
  });
});

describe("busy", () => {
  it("while a setup runs or any root's job runs", () => {
    expect(electricalBusy()).toBe(false);
    setEeToolsState({ setup: { tool: "router", stage: "Preparing", bytes: 0, total: 0, stopping: false } });
    expect(electricalBusy()).toBe(true);
    resetEeToolsState();
    updateSession("/elsewhere", { job: { id: "j", task: "drc", source: "a.kicad_pcb" } });
    expect(electricalBusy()).toBe(true);
    updateSession("/elsewhere", { job: { id: "j", task: "drc", source: "a.kicad_pcb", problem: "Stopped." } });
    expect(electricalBusy()).toBe(false);
  });
});

describe("a mounted panel", () => {
  it("is the first opening of its root: a project reached with the tab already showing gets EE mode on before its scan picks the design", async () => {
    native.eeScan.mockResolvedValueOnce({ files: [{ path: "hw/blink.kicad_pcb", size: 1, modified: 1 }] as never[], truncated: false });
    const unmount = mountElectricalPanel(ROOT);
    await vi.waitFor(() => expect(getWorkspace().projects[0].electrical).toEqual({ enabled: true, source: "hw/blink.kicad_pcb", pinSource: "hw/blink.kicad_pcb" }));
    unmount();
    // A choice the person made stays: a profile turned off is not turned on again by a later opening.
    setWorkspace({ projects: [{ id: "p1", name: "board", path: ROOT, addedAt: 0, electrical: { enabled: false } }] });
    mountElectricalPanel(ROOT)();
    openElectrical();
    expect(getWorkspace().projects[0].electrical).toEqual({ enabled: false });
  });


  it("looks the tools up, scans, and scans again each time the active thread's last turn ends", async () => {
    const unmount = mountElectricalPanel(ROOT);
    expect(native.eeTools).toHaveBeenCalledTimes(1);
    expect(native.eeScan).toHaveBeenCalledTimes(1);
    setWorkspace({ turns: { t1: [turn("running")] } });
    expect(native.eeScan).toHaveBeenCalledTimes(1);
    setWorkspace({ turns: { t1: [turn("done")] } });
    expect(native.eeScan).toHaveBeenCalledTimes(2);
    setWorkspace({ turns: { t1: [turn("done"), turn("running")] } });
    setWorkspace({ turns: { t1: [turn("done"), turn("error")] } });
    expect(native.eeScan).toHaveBeenCalledTimes(3);
    unmount();
    setWorkspace({ turns: { t1: [turn("running")] } });
    setWorkspace({ turns: { t1: [turn("done")] } });
    expect(native.eeScan).toHaveBeenCalledTimes(3);
  });
});

describe("what the shell gets", () => {
  it("opening, the file rule and the busy check, so the palette offers Electrical engineering", () => {
    const palette = () => paletteActions(getWorkspace()).map((entry) => entry.label);
    expect(palette()).not.toContain("Electrical engineering · KiCad, BOM, pin map, Gerber and 3D");
    const release = provideElectrical();
    expect(palette()).toContain("Electrical engineering · KiCad, BOM, pin map, Gerber and 3D");
    expect(service("isElectricalFile")?.("fab/gerbers.zip")).toBe(true);
    expect(service("isElectricalFile")?.("release.zip")).toBe(false);
    service("openElectrical")?.();
    expect(getWorkspace().projects[0].electrical).toEqual({ enabled: true });
    updateSession(ROOT, { job: { id: "j", task: "drc", source: "a.kicad_pcb" } });
    expect(service("electricalBusy")?.()).toBe(true);
    release();
    expect(service("openElectrical")).toBeUndefined();
  });
});
