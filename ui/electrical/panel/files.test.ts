// File classes and views of the names the panel meets (kicad-cli 9's and 10's Gerber, drill and
// job files among them), which files open in the panel, and the design a scan settles on.

import { describe, expect, it } from "vitest";
import { defaultDesign, drawingOfProject, isElectricalFile, isGerberFile, stemOf, viewOfFile, type PanelFile } from "./files";

const files = (...paths: string[]): PanelFile[] => paths.map((path) => ({ path, size: 1, modified: 1 }));

describe("file classes and views", () => {
  it.each([
    // kicad-cli pcb export gerbers: Protel names (9 and 10), --no-protel-ext names, inner layers.
    ["out/blink-F_Cu.gtl", "gerbers"],
    ["out/blink-B_Cu.gbl", "gerbers"],
    ["out/blink-F_Mask.gts", "gerbers"],
    ["out/blink-B_Silkscreen.gbo", "gerbers"],
    ["out/blink-F_Paste.gtp", "gerbers"],
    ["out/blink-Edge_Cuts.gm1", "gerbers"],
    ["out/blink-In1_Cu.g1", "gerbers"],
    ["out/blink-In12_Cu.G12", "gerbers"],
    ["out/blink-F_Courtyard.gbr", "gerbers"],
    ["out/blink-top_layer.GTL", "gerbers"],
    ["fab/board.gm2", "gerbers"],
    ["fab/board.gko", "gerbers"],
    // Drill files: one merged file, or PTH and NPTH apart.
    ["out/blink.drl", "gerbers"],
    ["out/blink-PTH.drl", "gerbers"],
    ["out/blink-NPTH.drl", "gerbers"],
    ["cam/board.xln", "gerbers"],
    ["gerbers.zip", "gerbers"],
    // Not layers: the job file, the adhesive layers (outside the Gerber patterns), four-digit inner layers.
    ["out/blink-job.gbrjob", undefined],
    ["out/blink-F_Adhesive.gta", undefined],
    ["out/board.g1000", undefined],
    ["blink.kicad_pcb", "design"],
    ["blink.KiCad_Sch", "design"],
    ["blink.kicad_pro", "design"],
    ["blink.net", "pins"],
    ["bom.csv", "bom"],
    ["route/blink.dsn", "tools"],
    ["models/part.STEP", "model"],
    ["assembly.glb", "model"],
    ["part.igs", "model"],
    ["blink.kicad_prl", undefined],
    ["notes.txt", undefined],
    ["Makefile", undefined],
  ])("%s → %s", (path, view) => {
    expect(viewOfFile(path)).toBe(view);
  });

  it("reads extensions of the last segment only", () => {
    expect(isGerberFile("gerbers.zip/readme")).toBe(false);
    expect(viewOfFile("boards.kicad_pcb/notes")).toBeUndefined();
  });
});

describe("files that open in the panel", () => {
  it.each([
    ["blink.kicad_pcb", true],
    ["out/blink-F_Cu.gtl", true],
    ["route/blink.dsn", true],
    // Tables and archives only with a telling path, in any case.
    ["bom.csv", true],
    ["exports/Parts.CSV", true],
    ["fab/gerbers.zip", true],
    ["CAM/out.zip", true],
    ["Manufacturing.zip", true],
    ["materials-list.csv", true],
    ["data.csv", false],
    ["release.zip", false],
    ["notes.txt", false],
  ])("%s: %s", (path, opens) => {
    expect(isElectricalFile(path)).toBe(opens);
  });
});

describe("the drawing of a project file", () => {
  it("is the board of its stem, else the schematic, compared without regard to case", () => {
    expect(drawingOfProject(files("hw/Blink.KICAD_SCH", "hw/blink.kicad_pcb", "blink.kicad_pcb"), "hw/blink.kicad_pro")).toBe("hw/blink.kicad_pcb");
    expect(drawingOfProject(files("hw/BLINK.kicad_sch", "other.kicad_pcb"), "hw/blink.kicad_pro")).toBe("hw/BLINK.kicad_sch");
    expect(drawingOfProject(files("blink.kicad_pcb"), "hw/blink.kicad_pro")).toBeUndefined();
  });

  it.each([["a/b.kicad_pcb", "a/b"], ["a.b/c", "a.b/c"], ["noext", "noext"], ["a/b.c.d", "a/b.c"]])("stem of %s is %s", (path, stem) => {
    expect(stemOf(path)).toBe(stem);
  });
});

describe("the default design", () => {
  it.each<[string, string[], string | undefined, string | undefined]>([
    ["a board before a schematic", ["b.kicad_sch", "a.kicad_pcb"], undefined, "a.kicad_pcb"],
    ["a schematic before a netlist and a table", ["c.csv", "d.net", "e.kicad_sch"], undefined, "e.kicad_sch"],
    ["the shorter path on a tie", ["boards/long/main.kicad_pcb", "main.kicad_pcb"], undefined, "main.kicad_pcb"],
    ["outputs last", ["brindlex-exports/build-0123456789/a.kicad_pcb", "z/y/x.csv"], undefined, "z/y/x.csv"],
    ["only outputs", ["brindlex-exports/data-0123456789/bom.csv", "brindlex-exports/build-0123456789/a.kicad_pcb"], undefined, "brindlex-exports/build-0123456789/a.kicad_pcb"],
    // The thread's workspace folder outweighs the kind: a netlist there beats a board elsewhere.
    ["the thread's folder first", ["main.kicad_pcb", "fw/pins.net"], "fw", "fw/pins.net"],
    ["a folder that only shares a prefix", ["fwx/pins.net", "main.kicad_pcb"], "fw", "main.kicad_pcb"],
    ["no design files", ["a.kicad_pro", "b.step", "c.gbr"], undefined, undefined],
  ])("%s", (_name, paths, folder, want) => {
    expect(defaultDesign(files(...paths), folder)).toBe(want);
  });
});
