// Scanning a root and opening files in its session against a stand-in ee_scan held open by the
// test: only the newest scan applies, a project file waits for its drawing, and the design the
// scan settles on becomes the profile's (on the project, or on a worktree's session).

import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ElectricalProfile, Thread } from "../../shell/workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { chooseSource, openElectricalFile, scanRoot, type EeScan } from "./design";
import { profileOf, resetPanel, sessionOf, updateSession } from "./store";

const native = vi.hoisted(() => ({ eeScan: vi.fn() }));
vi.mock("../../shell/native/native", () => ({ directCommands: native, native: {} }));

const ROOT = "/work/board";
const WORKTREE = "/work/trees/board-x";

function held<T>() {
  let settle!: (value: T) => void;
  let refuse!: (failure: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    settle = resolve;
    refuse = reject;
  });
  return { promise, settle, refuse };
}

const scan = (...paths: string[]): EeScan => ({ files: paths.map((path) => ({ path, size: 10, modified: 5 })), truncated: false });
const thread = (patch: Partial<Thread> = {}): Thread => ({
  id: "t1", projectId: "p1", title: "t", createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "", access: "edits", sessions: {}, status: "idle", ...patch,
});
const setProfile = (electrical: ElectricalProfile) => setWorkspace({ projects: getWorkspace().projects.map((p) => ({ ...p, electrical })) });

beforeEach(() => {
  resetWorkspace();
  resetPanel();
  vi.resetAllMocks();
  setWorkspace({ projects: [{ id: "p1", name: "board", path: ROOT, addedAt: 0 }], threads: [thread()], activeThreadId: "t1" });
});

describe("scanning", () => {
  it("applies only the later of two quick scans", async () => {
    const first = held<EeScan>();
    const second = held<EeScan>();
    native.eeScan.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const a = scanRoot(ROOT);
    const b = scanRoot(ROOT);
    expect(sessionOf(ROOT).loading).toBe(true);
    second.settle(scan("new.kicad_pcb"));
    await b;
    first.settle(scan("old.kicad_pcb"));
    await a;
    expect(sessionOf(ROOT)).toMatchObject({ files: [{ path: "new.kicad_pcb" }], rev: 1, loading: false });
    expect(profileOf(ROOT).source).toBe("new.kicad_pcb");
  });

  it("keeps a failure's text only for the latest scan, and each root counts its own scans", async () => {
    const stale = held<EeScan>();
    native.eeScan.mockReturnValueOnce(stale.promise).mockResolvedValueOnce(scan("a.kicad_pcb")).mockRejectedValueOnce("Choose a project folder.");
    const old = scanRoot(ROOT);
    await scanRoot(ROOT);
    stale.refuse("Too late");
    await old;
    expect(sessionOf(ROOT).error).toBeUndefined();
    await scanRoot(WORKTREE);
    expect(sessionOf(WORKTREE)).toMatchObject({ error: "Choose a project folder.", loading: false, rev: 0 });
    expect(sessionOf(ROOT).rev).toBe(1);
  });

  it("lists manual paths the scan missed after the scan's files, and the truncation", async () => {
    updateSession(ROOT, { manual: ["a.kicad_pcb", "picked/bom.csv"] });
    native.eeScan.mockResolvedValueOnce({ ...scan("a.kicad_pcb", "b.kicad_sch"), truncated: true });
    await scanRoot(ROOT);
    expect(sessionOf(ROOT).files).toEqual([
      { path: "a.kicad_pcb", size: 10, modified: 5 },
      { path: "b.kicad_sch", size: 10, modified: 5 },
      { path: "picked/bom.csv", size: 0, modified: 0 },
    ]);
    expect(sessionOf(ROOT).truncated).toBe(true);
  });

  it.each<[string, string[], Partial<ElectricalProfile>, string, string]>([
    ["a design sets its view", ["x.net"], {}, "pins", "x.net"],
    ["without a design, Gerbers", ["out/a.gtl", "a.step"], {}, "gerbers", ""],
    ["without a design or Gerbers, a model", ["a.step"], {}, "model", ""],
    ["nothing at all stays on the design", ["notes.kicad_pro"], {}, "design", ""],
    ["the profile's design is kept even when the scan missed it", ["b.kicad_pcb"], { source: "gone/a.csv" }, "bom", "gone/a.csv"],
  ])("%s", async (_name, paths, profile, view, source) => {
    setProfile({ enabled: true, ...profile });
    native.eeScan.mockResolvedValueOnce(scan(...paths));
    await scanRoot(ROOT);
    expect(sessionOf(ROOT).view).toBe(view);
    expect(profileOf(ROOT).source ?? "").toBe(source);
  });

  it("leaves other views alone and prefers the thread's workspace folder", async () => {
    setWorkspace({ projects: [{ id: "p1", name: "board", path: ROOT, addedAt: 0, folders: [{ path: "fw" }] }], threads: [thread({ folder: "fw" })] });
    updateSession(ROOT, { view: "skills" });
    native.eeScan.mockResolvedValueOnce(scan("main.kicad_pcb", "fw/pins.net"));
    await scanRoot(ROOT);
    expect(sessionOf(ROOT).view).toBe("skills");
    expect(profileOf(ROOT).source).toBe("fw/pins.net");
  });

  it("ignores a malformed answer's entries rather than throwing", async () => {
    native.eeScan.mockResolvedValueOnce({ files: [null, { path: 5 }, { path: "a.kicad_pcb", size: 1, modified: 1 }] });
    await scanRoot(ROOT);
    expect(sessionOf(ROOT).files.map((file) => file.path)).toEqual(["a.kicad_pcb"]);
    native.eeScan.mockResolvedValueOnce(null);
    await scanRoot(ROOT);
    expect(sessionOf(ROOT)).toMatchObject({ files: [], rev: 2, error: undefined });
  });
});

describe("opening a file", () => {
  it.each(["../up.kicad_pcb", "hw/.GIT/x.kicad_pcb", ".git/x.kicad_pcb", "a\u0007.kicad_pcb", "a//b.kicad_pcb", "./a.kicad_pcb", "/abs/a.kicad_pcb", "", "notes.txt"])(
    "ignores %j",
    (path) => {
      openElectricalFile(ROOT, path);
      expect(sessionOf(ROOT)).toMatchObject({ manual: [], files: [], view: "design" });
      expect(getWorkspace().projects[0].electrical).toBeUndefined();
      expect(native.eeScan).not.toHaveBeenCalled();
    },
  );

  it("a project file whose board was not scanned yet switches to Design, scans, and names it when nothing matches", async () => {
    updateSession(ROOT, { view: "bom" });
    native.eeScan.mockResolvedValueOnce(scan("other.kicad_pcb"));
    openElectricalFile(ROOT, "hw/blink.kicad_pro");
    expect(sessionOf(ROOT)).toMatchObject({ view: "design", projectFile: "hw/blink.kicad_pro", loading: true });
    await vi.waitFor(() => expect(sessionOf(ROOT).loading).toBe(false));
    expect(sessionOf(ROOT)).toMatchObject({
      view: "tools",
      projectFile: undefined,
      rev: 1,
      error: "No board or schematic matches blink.kicad_pro. Choose its drawing above.",
    });
    expect(profileOf(ROOT).source).toBeUndefined();
  });

  it("a project file opens the drawing of its stem once a scan lists it", async () => {
    native.eeScan.mockResolvedValueOnce(scan("hw/blink.kicad_sch", "hw/Blink.kicad_pcb"));
    openElectricalFile(ROOT, "hw/blink.kicad_pro");
    await vi.waitFor(() => expect(sessionOf(ROOT).rev).toBe(1));
    expect(profileOf(ROOT).source).toBe("hw/Blink.kicad_pcb");
    expect(sessionOf(ROOT)).toMatchObject({ view: "design", drawing: "hw/Blink.kicad_pcb", error: undefined });
    // Listed now: the next opening needs no scan.
    openElectricalFile(ROOT, "hw/blink.kicad_pro");
    expect(native.eeScan).toHaveBeenCalledTimes(1);
  });

  it.each<[string, string, string | undefined]>([
    ["a model", "models/part.step", "models/part.step"],
    ["a Gerber layer", "out/a.gtl", "out/a.gtl"],
    ["a DSN", "route/a.dsn", "route/a.dsn"],
    ["a board", "a.kicad_pcb", undefined],
  ])("%s gets its view and, for the asset views, becomes the asset", (_name, path, asset) => {
    updateSession(ROOT, { focus: { kind: "net", value: "GND" } });
    openElectricalFile(ROOT, path);
    expect(sessionOf(ROOT)).toMatchObject({ asset, focus: undefined, manual: [path] });
    expect(sessionOf(ROOT).files.map((file) => file.path)).toEqual([path]);
    openElectricalFile(ROOT, path);
    expect(sessionOf(ROOT).manual).toEqual([path]);
  });

  it("a design file becomes the project's source and is saved with the project", () => {
    openElectricalFile(ROOT, "sheets/main.kicad_sch");
    expect(getWorkspace().projects[0].electrical).toEqual({ enabled: false, source: "sheets/main.kicad_sch" });
    expect(sessionOf(ROOT).drawing).toBe("sheets/main.kicad_sch");
  });

  it("in a worktree the profile stays in the session", () => {
    openElectricalFile(WORKTREE, "a.kicad_pcb");
    expect(sessionOf(WORKTREE).profile).toEqual({ enabled: false, source: "a.kicad_pcb", pinSource: "a.kicad_pcb" });
    expect(getWorkspace().projects[0].electrical).toBeUndefined();
  });
});

describe("the pin map follows the design", () => {
  const maps = [
    { source: "hw/blink.kicad_pcb", modified: 1, pins: [] },
    { source: "old.net", modified: 1, pins: [] },
  ];

  it.each<[string, Partial<ElectricalProfile>, string, string | undefined]>([
    ["a board becomes the pin source", { pinSource: "old.net" }, "hw/blink.kicad_pcb", "hw/blink.kicad_pcb"],
    ["a netlist becomes the pin source", {}, "x.net", "x.net"],
    ["a table keeps the pin source", { pinSource: "old.net" }, "bom.csv", "old.net"],
    ["a table takes the active map's source when none is set", { source: "hw/blink.kicad_pcb" }, "bom.csv", "hw/blink.kicad_pcb"],
    ["a schematic takes the map of its board", { pinSource: "old.net" }, "hw/blink.kicad_sch", "hw/blink.kicad_pcb"],
    ["a schematic without a mapped board takes none", { pinSource: "old.net" }, "other.kicad_sch", undefined],
  ])("%s", (_name, profile, source, pinSource) => {
    setProfile({ enabled: true, maps, ...profile });
    chooseSource(ROOT, source);
    expect(profileOf(ROOT).source).toBe(source);
    expect(profileOf(ROOT).pinSource).toBe(pinSource);
    expect("pinSource" in profileOf(ROOT)).toBe(pinSource !== undefined);
  });
});
