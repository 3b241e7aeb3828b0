// @vitest-environment node
// The panel frame's choices: the files per view, the file shown, the picks of Design and Pins,
// the picker's label, the status bar, the placeholders and the file dialog's checks.

import { describe, expect, it } from "vitest";
import type { PanelJob } from "../panel/store";
import { eeToolsAnswer } from "../fixtures";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { kicadFileOf } from "../panel/kicad";
import { toolFiles } from "./actions";
import { chosenDesignFile, defaultBoard, designPick, filesForView, jobButtonText, pickerLabel, pinsPick, placeholderOf, shownFile, toolButton } from "./frame";

const scan = (...paths: string[]) => paths.map((path) => ({ path, size: 1, modified: 0 }));
const FILES = scan(
  "brindlex-exports/build-0123456789/blink.kicad_pcb",
  "blink.kicad_pro",
  "hw/blink.kicad_pcb",
  "hw/blink.kicad_sch",
  "hw/other.kicad_pcb",
  "hw/solo.kicad_sch",
  "out/blink.net",
  "out/bom.csv",
  "out/blink.step",
  "out/board.wrl",
  "out/gerbers.zip",
  "out/blink-F_Cu.gtl",
  "route.dsn",
);
const session = (patch = {}) => ({ files: FILES, drawing: undefined, asset: undefined, ...patch });
const profile = (patch = {}) => ({ enabled: true, ...patch });

describe("files per view", () => {
  it.each([
    ["design", ["brindlex-exports/build-0123456789/blink.kicad_pcb", "hw/blink.kicad_pcb", "hw/blink.kicad_sch", "hw/other.kicad_pcb", "hw/solo.kicad_sch"]],
    ["pins", ["brindlex-exports/build-0123456789/blink.kicad_pcb", "hw/blink.kicad_pcb", "hw/other.kicad_pcb", "out/blink.net"]],
    ["bom", ["brindlex-exports/build-0123456789/blink.kicad_pcb", "hw/blink.kicad_pcb", "hw/blink.kicad_sch", "hw/other.kicad_pcb", "hw/solo.kicad_sch", "out/blink.net", "out/bom.csv"]],
    ["model", ["brindlex-exports/build-0123456789/blink.kicad_pcb", "hw/blink.kicad_pcb", "hw/other.kicad_pcb", "out/blink.step"]],
    ["gerbers", ["out/gerbers.zip", "out/blink-F_Cu.gtl"]],
  ] as const)("%s", (view, listed) => {
    expect(filesForView(view, FILES)).toEqual(listed);
  });
});

describe("the shown file and the picks", () => {
  it("takes the board of the drawing's stem, else the first board outside the exports", () => {
    expect(defaultBoard(FILES, {}, profile({ source: "hw/blink.kicad_sch" }))).toBe("hw/blink.kicad_pcb");
    expect(defaultBoard(FILES, { drawing: "hw/other.kicad_pcb" }, profile({ source: "out/bom.csv" }))).toBe("hw/other.kicad_pcb");
    expect(defaultBoard(FILES, { drawing: "hw/solo.kicad_sch" }, profile())).toBe("hw/blink.kicad_pcb");
    expect(defaultBoard(scan("brindlex-exports/x/a.kicad_pcb"), {}, profile())).toBeUndefined();
  });

  it("shows the asset in 3D and Gerbers when listed, with their defaults, and the design elsewhere", () => {
    expect(shownFile("model", session({ asset: "out/blink.step" }), profile())).toBe("out/blink.step");
    expect(shownFile("model", session({ asset: "out/gerbers.zip" }), profile({ source: "hw/other.kicad_pcb" }))).toBe("hw/other.kicad_pcb");
    expect(shownFile("model", session({ files: scan("m/a.stl") }), profile())).toBe("m/a.stl");
    expect(shownFile("gerbers", session({ asset: "out/blink-F_Cu.gtl" }), profile())).toBe("out/blink-F_Cu.gtl");
    expect(shownFile("gerbers", session(), profile())).toBe("out/gerbers.zip");
    expect(shownFile("gerbers", session({ files: scan("hw/a.kicad_pcb") }), profile())).toBeUndefined();
    expect(shownFile("bom", session({ asset: "out/blink.step" }), profile({ source: "out/bom.csv" }))).toBe("out/bom.csv");
  });

  it.each([
    ["a drawing design stays", { source: "hw/solo.kicad_sch" }, {}, "hw/solo.kicad_sch"],
    ["a table design gives the last drawing", { source: "out/bom.csv" }, { drawing: "hw/other.kicad_pcb" }, "hw/other.kicad_pcb"],
    ["no drawing gives the default board", { source: "out/bom.csv" }, {}, "hw/blink.kicad_pcb"],
    ["no board gives the first schematic", {}, { files: scan("a/x.kicad_sch", "b/y.kicad_sch") }, "a/x.kicad_sch"],
  ])("Design: %s", (_, source, patch, pick) => {
    expect(designPick(session(patch), profile(source))).toBe(pick);
  });

  it.each([
    ["a netlist stays", { source: "out/blink.net" }, {}, "out/blink.net"],
    ["a board stays", { source: "hw/other.kicad_pcb" }, {}, "hw/other.kicad_pcb"],
    ["nothing chosen stays", {}, {}, undefined],
    ["a schematic gives the pin map's design", { source: "hw/blink.kicad_sch", pinSource: "out/blink.net" }, {}, "out/blink.net"],
    ["a schematic without a map gives its board", { source: "hw/blink.kicad_sch" }, {}, "hw/blink.kicad_pcb"],
    ["a table without boards gives the first netlist", { source: "x.csv" }, { files: scan("x.csv", "n/a.net") }, "n/a.net"],
  ])("Pins: %s", (_, source, patch, pick) => {
    expect(pinsPick(session(patch), profile(source))).toBe(pick);
  });

  it("drops the KiCad extension only where the partner exists", () => {
    expect(pickerLabel("hw/blink.kicad_pcb", FILES)).toBe("blink");
    expect(pickerLabel("hw/blink.kicad_sch", FILES)).toBe("blink");
    expect(pickerLabel("hw/other.kicad_pcb", FILES)).toBe("other.kicad_pcb");
    expect(pickerLabel("out/bom.csv", FILES)).toBe("bom.csv");
  });
});

describe("a sub-sheet of one demo among others", () => {
  // Two of KiCad's demos side by side, listed as the scan lists them (sorted): complex_hierarchy
  // first. The video demo's bus_pci.kicad_sch is a sub-sheet with no board of its own; its board
  // is the one beside its project's root sheet.
  const demos = ["complex_hierarchy", "video"].flatMap((demo) => readdirSync(join("/usr/share/kicad/demos", demo)).map((name) => `${demo}/${name}`));
  const listed = session({ files: scan(...demos.sort()) });
  const sub = profile({ source: "video/bus_pci.kicad_sch" });

  it("gives the demo's own board to Pins, 3D, Tools and Open in KiCad", () => {
    expect(demos).toContain("complex_hierarchy/complex_hierarchy.kicad_pcb");
    expect(pinsPick(listed, sub)).toBe("video/video.kicad_pcb");
    expect(defaultBoard(listed.files, listed, sub)).toBe("video/video.kicad_pcb");
    expect(shownFile("model", listed, sub)).toBe("video/video.kicad_pcb");
    expect(toolFiles(listed.files, "video/bus_pci.kicad_sch", undefined)).toMatchObject({ board: "video/video.kicad_pcb", schematic: "video/bus_pci.kicad_sch" });
    // An output of the project (a parts list beside it) belongs to it too.
    expect(kicadFileOf(listed, profile({ source: "video/bom.csv" }))).toBe("video/video.kicad_pro");
  });
});

describe("status bar", () => {
  const setup = { tool: "router" as const, stage: "Downloading", bytes: 0, total: 0, stopping: false };
  it.each([
    ["a running setup", eeToolsAnswer({ version: "9.0.8" }), setup, "Downloading…", "/usr/bin/kicad-cli"],
    ["a version", eeToolsAnswer({ version: "9.0.8" }), undefined, "KiCad 9.0.8", "/usr/bin/kicad-cli"],
    ["no version", eeToolsAnswer({ version: null }), undefined, "KiCad CLI", "/usr/bin/kicad-cli"],
    ["no KiCad", eeToolsAnswer({ version: null }, { kicad: "" }), undefined, "Set up KiCad", "Configure tools"],
    ["tools not known yet", undefined, undefined, "Set up KiCad", "Configure tools"],
  ])("tool button with %s", (_, tools, running, text, title) => {
    expect(toolButton(tools, running)).toEqual({ text, title });
  });

  const job = (patch: Partial<PanelJob>): PanelJob => ({ id: "j", task: "drc", source: "a.kicad_pcb", ...patch });
  it.each([
    [job({}), true, true, "drc · running"],
    [job({ report: { directory: "d", log: "", ok: true, files: [] } }), true, true, "drc · results"],
    [job({ report: { directory: "d", log: "$ kicad-cli pcb drc a.kicad_pcb\n\nExit 3\n", ok: false, files: [] } }), true, true, "drc · failed"],
    [job({ report: { directory: "d", log: "$ kicad-cli pcb drc a.kicad_pcb\nStopped", ok: false, files: [] } }), true, true, "drc · stopped"],
    [job({ problem: "Stopped.", stopped: true }), true, true, "drc · stopped"],
    [job({ problem: "Check the saved path for KiCad." }), true, true, "drc · failed"],
    [undefined, true, true, "Project context on"],
    [undefined, true, false, "Context off"],
    [undefined, false, true, "Worktree · temporary context"],
  ])("job button %#", (current, isProject, enabled, text) => {
    expect(jobButtonText(current, isProject, enabled)).toBe(text);
  });
});

describe("placeholders and the file dialog", () => {
  it("names what each view needs and the skill that drafts it", () => {
    expect(placeholderOf("pins", undefined, true)).toEqual({ title: "Map your pins", hint: "Open a KiCad PCB or netlist to inspect connections and map pins.", skill: "pinout", link: "Open KiCad tools" });
    expect(placeholderOf("gerbers", undefined, false)).toMatchObject({ skill: "fab", link: "Set up KiCad and routers" });
    expect(placeholderOf("design", undefined, true)).toEqual({ title: "Open a board or schematic", hint: "Open a KiCad file from this project or describe a new board in chat.", skill: "build", link: "Build Beacon · example PCB" });
    expect(placeholderOf("design", "a.kicad_pcb", false).skill).toBe("board");
  });

  it.each([
    ["/p/hw/blink.kicad_pcb", "hw/blink.kicad_pcb"],
    ["/p/fab/x.g2", "fab/x.g2"],
    ["/p/hw/notes.txt", { error: "Choose a KiCad file, netlist, CSV, Gerber, drill file, ZIP or 3D model." }],
    ["/p", { error: "Choose a file inside this project." }],
    ["/elsewhere/a.kicad_pcb", { error: "Choose a file inside this project." }],
    ["/p/../q/a.kicad_pcb", { error: "Choose a file inside this project." }],
  ])("choosing %s", (chosen, answer) => {
    expect(chosenDesignFile("/p", chosen)).toEqual(answer);
  });
});
