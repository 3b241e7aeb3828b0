// @vitest-environment node
// The Tools view's actions: when each can start and what its subtitle says, and the files and
// defaults of the sections.

import { describe, expect, it } from "vitest";
import { eeToolsAnswer } from "../fixtures";
import { JOB_ACTIONS, actionState, toolFiles, type ActionContext } from "./actions";

const context = (patch: Partial<ActionContext> = {}): ActionContext => ({
  tools: eeToolsAnswer(),
  saved: undefined,
  autoInstall: true,
  setupRunning: false,
  jobRunning: false,
  unsaved: false,
  withSchematic: false,
  ...patch,
});
const KICAD9 = eeToolsAnswer({ version: "9.0.8", python: false, pythonPath: null }, { router: "", freerouting: "" });

describe("actionState", () => {
  it("keeps the builds off on KiCad 9 and the other KiCad actions on", () => {
    for (const task of ["build", "beacon"] as const) expect(actionState(task, context({ tools: KICAD9 }))).toEqual({ enabled: false, subtitle: "Choose KiCad 10 or later for this build." });
    for (const task of ["drc", "fabrication", "glb", "step", "erc", "netlist", "bom"] as const) expect(actionState(task, context({ tools: KICAD9 })).enabled).toBe(true);
  });

  it("enables a build on KiCad 10 with the router found", () => {
    expect(actionState("beacon", context())).toEqual({ enabled: true, subtitle: "Design and route a two-layer example with two LEDs and a button." });
  });

  it("offers to install a missing router first, and names the install issue without automatic setup", () => {
    const noRouter = eeToolsAnswer({}, { router: "" });
    expect(actionState("router", context({ tools: noRouter }))).toEqual({ enabled: true, subtitle: JOB_ACTIONS[3].subtitle, install: "Install & run · 64 MB download" });
    expect(actionState("router", context({ tools: noRouter, autoInstall: false }))).toEqual({ enabled: false, subtitle: "Install KiCad Routing Tools in Local tools." });
  });

  it("keeps every KiCad action off without KiCad, naming it", () => {
    const none = eeToolsAnswer({ version: null }, { kicad: "" });
    for (const task of ["drc", "erc", "glb"] as const) {
      const state = actionState(task, context({ tools: none, autoInstall: false }));
      expect(state.enabled).toBe(false);
      expect(state.subtitle).toMatch(/KiCad/);
    }
  });

  it("asks to save an edited file first, except for the Beacon", () => {
    expect(actionState("drc", context({ unsaved: true, withSchematic: true }))).toEqual({ enabled: false, subtitle: "Save the open file first." });
    expect(actionState("beacon", context({ unsaved: true })).enabled).toBe(true);
  });

  it.each([
    ["tools not known", { tools: undefined }],
    ["a setup running", { setupRunning: true }],
    ["a job running", { jobRunning: true }],
  ])("is off with %s", (_, patch) => {
    expect(actionState("erc", context(patch))).toEqual({ enabled: false, subtitle: "Electrical rules across all sheets" });
  });

  it("says the board check covers schematic parity when the board has its schematic", () => {
    expect(actionState("drc", context({ withSchematic: true })).subtitle).toBe("Design rules, unconnected pads and schematic parity");
    expect(actionState("drc", context()).subtitle).toBe("Design rules and unconnected pads");
  });
});

describe("toolFiles", () => {
  const files = ["a/one.kicad_pcb", "b/two.kicad_pcb", "a/one.kicad_sch", "b/two.kicad_sch", "r/x.dsn", "r/y.dsn"].map((path) => ({ path, size: 1, modified: 0 }));
  it("defaults to the design's stem, else the first, and the DSN to the asset", () => {
    expect(toolFiles(files, "b/two.kicad_sch", "r/y.dsn")).toMatchObject({ board: "b/two.kicad_pcb", schematic: "b/two.kicad_sch", dsn: "r/y.dsn" });
    expect(toolFiles(files, "c/three.csv", "a/one.kicad_pcb")).toMatchObject({ board: "a/one.kicad_pcb", schematic: "a/one.kicad_sch", dsn: "r/x.dsn" });
    expect(toolFiles([], undefined, undefined)).toEqual({ boards: [], schematics: [], dsns: [], board: undefined, schematic: undefined, dsn: undefined });
  });

  // KiCad's video demo as the scan lists it (sorted): the root sheet is not the first schematic.
  const video = [
    "brindlex-exports/bom-0123456789/bom.csv",
    "brindlex-exports/glb-0123456789/assembly.glb",
    "video/bus_pci.kicad_sch",
    "video/esvideo.kicad_sch",
    "video/graphic.kicad_sch",
    "video/video.kicad_pcb",
    "video/video.kicad_pro",
    "video/video.kicad_sch",
  ].map((path) => ({ path, size: 1, modified: 0 }));

  it.each<[string, string | undefined, string | undefined, string]>([
    ["the board as design", "video/video.kicad_pcb", undefined, "video/video.kicad_sch"],
    ["a parts list opened from the outputs, after the board", "brindlex-exports/bom-0123456789/bom.csv", "video/video.kicad_pcb", "video/video.kicad_sch"],
    ["a model opened first, before any drawing", "brindlex-exports/glb-0123456789/assembly.glb", undefined, "video/video.kicad_sch"],
    ["nothing chosen yet", undefined, undefined, "video/video.kicad_sch"],
    ["a sub-sheet the person opened", "video/esvideo.kicad_sch", "video/esvideo.kicad_sch", "video/esvideo.kicad_sch"],
  ])("keeps the root schematic with %s", (_, design, drawing, schematic) => {
    expect(toolFiles(video, design, undefined, drawing)).toMatchObject({ board: "video/video.kicad_pcb", schematic });
  });

  it("without a project file takes the first outside the exports", () => {
    const files = ["brindlex-exports/build-0123456789/Beacon.kicad_sch", "hw/main.kicad_sch", "hw/power.kicad_sch"].map((path) => ({ path, size: 1, modified: 0 }));
    expect(toolFiles(files, "notes/bom.csv", undefined).schematic).toBe("hw/main.kicad_sch");
  });
});
