// @vitest-environment node
// What the viewer views hand the viewer: the files for a chosen one, a linked model's bytes,
// the routing counts, the status texts and the part-or-net search.

import { describe, expect, it, vi } from "vitest";
import { assetLoader, gerberMembers, planLoad, routingCounts, searchDesign, selectionText, base64Of } from "./designLoad";

const scan = (...entries: [string, number?][]) => entries.map(([path, size = 1000]) => ({ path, size, modified: 0 }));

describe("planLoad", () => {
  const files = scan(["fab/board-F_Cu.gbr"], ["fab/board-B_Cu.gbr"], ["fab/board.drl"], ["fab/other-F_Cu.gbr"], ["fab/gerbers.zip"], ["hw/main.kicad_sch"], ["hw/power.kicad_sch"], ["hw/io.kicad_sch"], ["other/x.kicad_sch"], ["hw/main.kicad_pcb"]);

  it.each([
    ["a ZIP", "fab/gerbers.zip", "design", { kind: "zip", path: "fab/gerbers.zip" }],
    ["a layer with its set", "fab/board-F_Cu.gbr", "gerbers", { kind: "files", paths: ["fab/board-F_Cu.gbr", "fab/board-B_Cu.gbr", "fab/board.drl"], file: "fab/board-F_Cu.gbr", view: "manufacturing" }],
    ["a layer the scan lacks", "cam/top.gtl", "gerbers", { kind: "files", paths: ["cam/top.gtl"], file: "cam/top.gtl", view: "manufacturing" }],
    ["a board", "hw/main.kicad_pcb", "design", { kind: "files", paths: ["hw/main.kicad_pcb"], file: "hw/main.kicad_pcb" }],
    ["a board in 3D", "hw/main.kicad_pcb", "3d", { kind: "files", paths: ["hw/main.kicad_pcb"], file: "hw/main.kicad_pcb", view: "3d" }],
    ["a schematic with the sheets of its folder", "hw/main.kicad_sch", "design", { kind: "files", paths: ["hw/main.kicad_sch", "hw/power.kicad_sch", "hw/io.kicad_sch"], file: "hw/main.kicad_sch" }],
  ] as const)("%s", (_, file, mode, plan) => {
    expect(planLoad(file, files, mode)).toEqual(plan);
  });

  it("brings at most 32 other sheets, below 32 MiB together", () => {
    const sheets = (count: number, size = 1000) => scan(["s/root.kicad_sch"], ...Array.from({ length: count }, (_, i) => [`s/sheet${i}.kicad_sch`, size] as [string, number]));
    expect(planLoad("s/root.kicad_sch", sheets(32), "design")).toMatchObject({ paths: expect.arrayContaining(["s/sheet31.kicad_sch"]) });
    expect(planLoad("s/root.kicad_sch", sheets(32), "design")).toHaveProperty("paths.length", 33);
    expect(planLoad("s/root.kicad_sch", sheets(33), "design")).toHaveProperty("paths", ["s/root.kicad_sch"]);
    expect(planLoad("s/root.kicad_sch", sheets(2, 16 * 1024 * 1024), "design")).toHaveProperty("paths", ["s/root.kicad_sch"]);
    expect(planLoad("s/root.kicad_sch", sheets(2, 16 * 1024 * 1024 - 1), "design")).toHaveProperty("paths.length", 3);
  });

  it("refuses 129 layers of one folder", () => {
    const layers = scan(...Array.from({ length: 129 }, (_, i) => [`cam/layer${i}.g${i % 99 + 1}`] as [string]));
    expect(planLoad("cam/layer0.g1", layers, "gerbers")).toEqual({ kind: "error", text: "Too many layers to overlay. Put one fabrication set in a separate folder." });
    expect(planLoad("cam/layer0.g1", layers.slice(0, 128), "gerbers")).toHaveProperty("paths.length", 128);
  });
});

describe("gerberMembers", () => {
  it("keeps Gerber and drill members, never a nested archive", () => {
    expect(gerberMembers([{ path: "a-F_Cu.gtl" }, { path: "a.drl" }, { path: "readme.txt" }, { path: "inner.zip" }])).toEqual([{ path: "a-F_Cu.gtl" }, { path: "a.drl" }]);
    expect(gerberMembers([{ path: "readme.txt" }, { path: "board.kicad_pcb" }])).toEqual({ error: "No Gerber or drill layers in this archive." });
  });
});

describe("assetLoader", () => {
  const bytes = (n: number) => {
    const out = new Uint8Array(n);
    for (let i = 0; i < n; i++) out[i] = (i * 7) % 256;
    return out.buffer;
  };
  const reads = () => ({ read: vi.fn(async () => bytes(10)), model: vi.fn(async () => bytes(5)) });
  const paths = ["models/part.step", "@kicad/Resistor_SMD.3dshapes/R_0603_1608Metric.step"];

  it("loads listed project models with ee_read and standard ones from the library with ee_model", async () => {
    const r = reads();
    const load = assetLoader("/p", "/usr/share/kicad/3dmodels", paths, r);
    expect(await load("models/part.step")).toEqual({ base64: Buffer.from(bytes(10)).toString("base64") });
    expect(r.read).toHaveBeenCalledWith("/p", "models/part.step");
    expect(await load(paths[1])).toEqual({ base64: Buffer.from(bytes(5)).toString("base64") });
    expect(r.model).toHaveBeenCalledWith("/usr/share/kicad/3dmodels", "Resistor_SMD.3dshapes/R_0603_1608Metric.step");
  });

  it("answers nothing for an unlisted path or a standard one without a library", async () => {
    const r = reads();
    expect(await assetLoader("/p", "/lib", paths, r)("../../etc/passwd")).toBeUndefined();
    expect(await assetLoader("/p", null, paths, r)(paths[1])).toBeUndefined();
    expect(r.read).not.toHaveBeenCalled();
    expect(r.model).not.toHaveBeenCalled();
  });

  it("refuses a model over 8 MiB and encodes one at 8 MiB whole", async () => {
    const big = { read: async () => bytes(8 * 1024 * 1024 + 1), model: async () => bytes(0) };
    await expect(assetLoader("/p", "/lib", paths, big)("models/part.step")).rejects.toThrow("Linked model is over 8 MiB. Open it separately in 3D.");
    const limit = bytes(8 * 1024 * 1024);
    const answer = await assetLoader("/p", "/lib", paths, { read: async () => limit, model: async () => bytes(0) })("models/part.step");
    expect(answer?.base64).toBe(Buffer.from(limit).toString("base64"));
  });

  it("encodes lengths around the piece size like Node does", () => {
    for (const n of [0, 1, 16_383, 16_384, 16_385, 49_153]) expect(base64Of(new Uint8Array(bytes(n)))).toBe(Buffer.from(bytes(n)).toString("base64"));
  });
});

describe("status texts", () => {
  it("counts the shown board's tracks and vias", () => {
    const board = "(kicad_pcb (version 20241229) (segment (start 0 0)) (arc (start 0 0)) (via (at 1 1)) (footprint \"R\" (pad \"1\")) (segment))";
    expect(routingCounts(board)).toBe("3 segments · 1 via");
    expect(routingCounts("(kicad_pcb (via) (via))")).toBe("0 segments · 2 vias");
    expect(routingCounts("(kicad_pcb (segment)")).toBeUndefined();
    expect(routingCounts("(kicad_pcb" + " ".repeat(4 * 1024 * 1024) + ")")).toBeUndefined();
  });

  it("joins a selection and cuts it at 240 characters", () => {
    expect(selectionText({ reference: "D1", pinNumber: "1", netName: "GND", kind: "pad" })).toBe("D1 · 1 · GND");
    expect(selectionText({ reference: "R1", kind: "part" })).toBe("R1 · part");
    expect(selectionText({ netName: "VCC", kind: "net" })).toBe("VCC");
    expect(selectionText({ reference: "X".repeat(300), kind: "part" })).toHaveLength(240);
  });
});

describe("searchDesign", () => {
  const viewer = (selectable = true) => ({
    getParts: () => [{ id: "p1", reference: "R1" }, { id: "p2", reference: "VCC1" }],
    selectPart: vi.fn(() => selectable),
    selectNet: vi.fn((name: string) => name.toLowerCase() === "vcc"),
    clearSelection: vi.fn(),
  });

  it.each([
    ["r1", undefined, undefined, ["part", "p1"]],
    ["R1", "net", "No match", ["net", "R1"]],
    ["vcc", undefined, undefined, ["net", "vcc"]],
    ["VCC", "part", "No match", []],
    ["U7", undefined, "No match", ["net", "U7"]],
  ] as const)("%s as %s", (text, kind, result, call) => {
    const v = viewer();
    expect(searchDesign(v, text, kind)).toBe(result);
    if (call[0] === "part") expect(v.selectPart).toHaveBeenCalledWith(call[1], { locate: true });
    if (call[0] === "net") expect(v.selectNet).toHaveBeenCalledWith(call[1], { locate: true });
  });

  it("says when a part cannot be highlighted", () => {
    expect(searchDesign(viewer(false), "R1")).toBe("Cannot highlight R1");
  });
});
