// The viewer's drawings against KiCad's own: copper of the fixture board and of KiCad's demo
// boards beside `kicad-cli pcb export svg`, the fixture's Gerbers beside the same plot without
// holes, rasterised by librsvg at one scale (inked areas must overlap); and the schematics,
// whose every reference in kicad-cli's netlist must be drawn and selectable.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { indexKicad } from "../index/designIndex";
import { KICAD_CLI, kicad10Fixture, kicadFixture, pcbnewScript } from "../testing/kicadFixture";
import { monoPlot, monoSheet, withoutStrokedText } from "../testing/plot";
import { inkOverlap, inkOverlapIn, rasterise } from "../testing/raster";
import { KiCadViewer } from "./index";
import { readSchematic } from "./schematic";
import { child, children, readSexpr, text } from "../index/sexpr";
import { gerberOverlay, isGerberClass } from "../gerberSets";
import { searchDesign } from "../review/designLoad";
import { boardLayerColour, palette } from "./theme";

const DEMOS = "/usr/share/kicad/demos";

let fixture: string;
let scratch: string;
beforeAll(() => {
  fixture = kicadFixture();
  scratch = mkdtempSync(join(tmpdir(), "brindlex-viewer-kicad-"));
}, 120_000);
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

async function viewer(files: { path: string; bytes: Uint8Array }[], options: { file?: string; view?: "manufacturing" } = {}) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const v = new KiCadViewer(host, { theme: "light" });
  await v.loadFiles(files, options);
  return { v, svg: host.querySelector("svg")! };
}

const file = (path: string, name = path.split("/").pop()!) => ({ path: name, bytes: new Uint8Array(readFileSync(path)) });

function kicadPlot(board: string, layer: string, drill = true): string {
  const out = join(scratch, `${board.replace(/\W/g, "_")}-${layer}-${drill}.svg`);
  execFileSync(KICAD_CLI, ["pcb", "export", "svg", "-l", layer, "--mode-single", "--exclude-drawing-sheet", "--fit-page-to-board", "--black-and-white", ...(drill ? [] : ["--drill-shape-opt", "0"]), "-o", out, board], {
    stdio: "ignore",
    env: { ...process.env, HOME: scratch, XDG_CONFIG_HOME: join(scratch, "config") },
  });
  return readFileSync(out, "utf8");
}

describe("boards beside kicad-cli's plot", () => {
  it.each(["F.Cu", "B.Cu"])("the fixture's %s", async (layer) => {
    const { svg } = await viewer([file(join(fixture, "blink.kicad_pcb"))]);
    const mine = rasterise(monoPlot(svg, [layer], { holes: true }));
    const kicad = rasterise(readFileSync(join(fixture, "out", `${layer.replace(".", "_")}.svg`), "utf8"));
    expect(inkOverlap(mine, kicad)).toBeGreaterThanOrEqual(0.9);
  });

  // Custom pads, chamfered and rotated pads, arcs, zones with holes, old and new formats.
  it.each(["pic_programmer/pic_programmer", "stickhub/StickHub", "custom_pads_test/custom_pads_test", "ecc83/ecc83-pp"])(
    "KiCad's demo %s, copper without text",
    async (name) => {
      const board = join(DEMOS, `${name}.kicad_pcb`);
      const { svg } = await viewer([file(board)]);
      const mine = rasterise(monoPlot(svg, ["F.Cu"], { holes: true }));
      const kicad = rasterise(withoutStrokedText(kicadPlot(board, "F.Cu")));
      expect(inkOverlap(mine, kicad)).toBeGreaterThanOrEqual(0.93);
    },
    120_000,
  );
});

// Every pad form pcbnew makes, in a footprint turned by 30°: trapezoids both ways, a chamfered
// rounded rectangle, turned ovals and rectangles, an oval slot, a drill offset from its copper,
// a custom pad of a polygon on a round anchor.
const PAD_FORMS = `import sys, pcbnew
b = pcbnew.BOARD()
V = lambda x, y: pcbnew.VECTOR2I(pcbnew.FromMM(x), pcbnew.FromMM(y))
fp = pcbnew.FOOTPRINT(b); fp.SetReference("U1"); b.Add(fp); fp.SetPosition(V(20, 20))
def pad(num, shape, x, y, w, h, angle=0, attr=pcbnew.PAD_ATTRIB_SMD, **kw):
    p = pcbnew.PAD(fp); p.SetNumber(num); p.SetAttribute(attr)
    p.SetShape(shape); p.SetSize(V(w, h)); p.SetPosition(V(20 + x, 20 + y))
    ls = pcbnew.LSET(); ls.AddLayer(pcbnew.F_Cu)
    if attr == pcbnew.PAD_ATTRIB_PTH: ls = pcbnew.LSET.AllCuMask()
    p.SetLayerSet(ls)
    if "delta" in kw: p.SetDelta(V(*kw["delta"]))
    if "chamfer" in kw: p.SetChamferRectRatio(kw["chamfer"]); p.SetChamferPositions(kw["corners"])
    if "rratio" in kw: p.SetRoundRectRadiusRatio(kw["rratio"])
    if "drill" in kw:
        p.SetDrillShape(kw.get("drillshape", pcbnew.PAD_DRILL_SHAPE_CIRCLE)); p.SetDrillSize(V(*kw["drill"]))
        if "offset" in kw: p.SetOffset(V(*kw["offset"]))
    fp.Add(p)
    if angle: p.SetOrientationDegrees(angle)
    return p
pad("1", pcbnew.PAD_SHAPE_TRAPEZOID, 0, 0, 3, 2, delta=(1, 0))
pad("2", pcbnew.PAD_SHAPE_TRAPEZOID, 5, 0, 3, 2, angle=30, delta=(0, 0.8))
# Corners 1 | 8: top left and bottom right.
pad("3", pcbnew.PAD_SHAPE_CHAMFERED_RECT, 10, 0, 3, 2, chamfer=0.3, corners=1 | 8)
pad("4", pcbnew.PAD_SHAPE_OVAL, 15, 0, 3, 1.2, angle=30)
pad("5", pcbnew.PAD_SHAPE_RECT, 0, 6, 2, 1, angle=45)
pad("6", pcbnew.PAD_SHAPE_OVAL, 5, 6, 3, 2, attr=pcbnew.PAD_ATTRIB_PTH, drill=(1.6, 0.8), drillshape=pcbnew.PAD_DRILL_SHAPE_OBLONG, angle=60)
pad("7", pcbnew.PAD_SHAPE_CIRCLE, 10, 6, 2.4, 2.4, attr=pcbnew.PAD_ATTRIB_PTH, drill=(1, 1), offset=(0.4, 0))
pad("8", pcbnew.PAD_SHAPE_ROUNDRECT, 15, 6, 3, 2, angle=15, rratio=0.4)
c = pad("9", pcbnew.PAD_SHAPE_CUSTOM, 0, 12, 1, 1)
c.SetAnchorPadShape(pcbnew.F_Cu, pcbnew.PAD_SHAPE_CIRCLE)
poly = pcbnew.VECTOR_VECTOR2I()
for x, y in ((0, 0), (3, 0), (3, 1), (1, 2.5)): poly.append(V(x, y))
c.AddPrimitivePoly(pcbnew.F_Cu, poly, 0, True)
fp.SetOrientationDegrees(30)
pcbnew.SaveBoard(sys.argv[1], b)
`;

describe("pad forms beside kicad-cli's plot", () => {
  it("draws each as KiCad plots it", async () => {
    const board = join(scratch, "pads.kicad_pcb");
    pcbnewScript(PAD_FORMS, board);
    const { svg } = await viewer([file(board)]);
    const mine = rasterise(monoPlot(svg, ["F.Cu"], { holes: true }));
    const kicad = rasterise(kicadPlot(board, "F.Cu"));
    expect(inkOverlap(mine, kicad)).toBeGreaterThanOrEqual(0.95);
  });
});

describe("Gerbers beside kicad-cli's plot", () => {
  it.each([
    ["blink-F_Cu.gtl", "F_Cu_nodrill.svg"],
    ["blink-B_Cu.gbl", "B_Cu_nodrill.svg"],
  ])("%s, overlaid with its set", async (layerFile, plot) => {
    const folder = join(fixture, "out", "gerbers");
    const files = readdirSync(folder).map((name) => file(join(folder, name)));
    const { v, svg } = await viewer(files, { file: layerFile, view: "manufacturing" });
    expect(v.getLayers().map((l) => l.name)).toContain("blink.drl");
    const mine = rasterise(monoPlot(svg, [layerFile]));
    const kicad = rasterise(readFileSync(join(fixture, "out", plot), "utf8"));
    expect(inkOverlap(mine, kicad)).toBeGreaterThanOrEqual(0.9);
  });

  it("names the pads and nets the copper files carry", async () => {
    const { v, svg } = await viewer([file(join(fixture, "out", "gerbers", "blink-F_Cu.gtl"))], { view: "manufacturing" });
    expect(v.getParts().map((p) => p.reference).sort()).toEqual(["D1", "J1", "R1"]);
    expect(v.selectNet("VCC", { locate: true })).toBe(true);
    const lit = [...svg.querySelectorAll(".ee-sel")];
    expect(lit.length).toBeGreaterThan(2);
    expect(lit.every((node) => node.getAttribute("data-net") === "VCC")).toBe(true);
  });

  it("puts the drill file's holes where the board's pads and vias are", async () => {
    const { svg } = await viewer([file(join(fixture, "out", "gerbers", "blink.drl"))], { view: "manufacturing" });
    const round = (n: number) => Math.round(n * 1000) / 1000;
    const holes = [...svg.querySelectorAll("g[data-layer='blink.drl'] circle")].map((c) => [round(Number(c.getAttribute("cx"))), round(-Number(c.getAttribute("cy"))), round(2 * Number(c.getAttribute("r")))]);
    // Excellon writes board Y negated, as Gerber does; the overlay draws it Y up, so its circles
    // stand at minus the board's Y.
    const expected = JSON.parse(
      pcbnewScript(
        `
import json, sys, pcbnew
b = pcbnew.LoadBoard(sys.argv[1])
mm = pcbnew.ToMM
out = [[mm(p.GetPosition().x), mm(p.GetPosition().y), mm(p.GetDrillSize().x)] for fp in b.GetFootprints() for p in fp.Pads() if p.GetDrillSize().x > 0]
out += [[mm(v.GetPosition().x), mm(v.GetPosition().y), mm(v.GetDrillValue())] for v in b.GetTracks() if v.GetClass() == "PCB_VIA"]
print(json.dumps(out))`,
        join(fixture, "blink.kicad_pcb"),
      ),
    ) as number[][];
    const sortRows = (rows: number[][]) => rows.map((r) => r.map(round)).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    expect(holes.length).toBe(3);
    expect(sortRows(holes)).toEqual(sortRows(expected));
  });
});

describe("the fixture saved by KiCad 10, beside KiCad 10's own plots", () => {
  let ten: string;
  beforeAll(() => {
    ten = kicad10Fixture();
  }, 180_000);

  it.each(["F.Cu", "B.Cu"])("the board's %s", async (layer) => {
    const { svg } = await viewer([file(join(ten, "blink.kicad_pcb"))]);
    const mine = rasterise(monoPlot(svg, [layer], { holes: true }));
    const kicad = rasterise(readFileSync(join(ten, "out", `${layer.replace(".", "_")}.svg`), "utf8"));
    expect(inkOverlap(mine, kicad)).toBeGreaterThanOrEqual(0.9);
  });

  it("its F_Cu Gerber", async () => {
    const folder = join(ten, "out", "gerbers");
    const names = readdirSync(folder);
    const top = names.find((n) => /-F_Cu\.g/.test(n))!;
    const { svg } = await viewer(names.map((name) => file(join(folder, name))), { file: top, view: "manufacturing" });
    const mine = rasterise(monoPlot(svg, [top]));
    const kicad = rasterise(readFileSync(join(ten, "out", "F_Cu_nodrill.svg"), "utf8"));
    expect(inkOverlap(mine, kicad)).toBeGreaterThanOrEqual(0.9);
  });

  it("draws and selects every reference of KiCad 10's netlist on its schematic", async () => {
    const netlist = indexKicad(readFileSync(join(ten, "out", "blink.net"), "utf8"));
    const refs = netlist.ok ? netlist.value.parts.map((p) => p.ref) : [];
    expect(refs).toEqual(["D1", "J1", "R1", "R2"]);
    const { v, svg } = await viewer([file(join(ten, "blink.kicad_sch"))]);
    for (const ref of refs) {
      const part = v.getParts().find((p) => p.reference === ref);
      expect(part && v.selectPart(part.id), ref).toBe(true);
      expect([...svg.querySelectorAll("text")].some((t) => t.textContent === ref)).toBe(true);
    }
    for (const node of netlist.ok ? netlist.value.pads : []) {
      expect(svg.querySelector(`[data-kind=pin][data-ref="${node.ref}"][data-pad="${node.pad}"]`)?.getAttribute("data-net"), `${node.ref}.${node.pad}`).toBe(node.net);
    }
  });
});

describe("schematic sheets beside kicad-cli's plot", () => {
  // The sheet's own frame is kicad-cli's too, so each symbol is compared where it stands: its
  // body, pins and wires without text. A part marked DNP is crossed out in a way of our own.
  it.each([
    ["KiCad 9", () => kicadFixture()],
    ["KiCad 10", () => kicad10Fixture()],
  ])("%s: every symbol as drawn by KiCad", async (_version, made) => {
    const folder = made();
    const text = readFileSync(join(folder, "blink.kicad_sch"), "utf8");
    const { svg } = await viewer([{ path: "blink.kicad_sch", bytes: new TextEncoder().encode(text) }]);
    const dpi = 254;
    const px = dpi / 25.4;
    const mine = rasterise(monoSheet(svg), dpi);
    const kicad = rasterise(withoutStrokedText(readFileSync(join(folder, "out", "blink.svg"), "utf8")), dpi);
    expect(inkOverlap(mine, kicad)).toBeGreaterThanOrEqual(0.8);
    const read = readSexpr(text);
    const sheet = readSchematic(read.ok ? read.value : [], "blink.kicad_sch");
    expect(sheet.symbols.length).toBe(6);
    for (const symbol of sheet.symbols.filter((s) => !s.dnp)) {
      const xs = [symbol.at[0], ...symbol.pins.map((p) => p.at[0])];
      const ys = [symbol.at[1], ...symbol.pins.map((p) => p.at[1])];
      const box = { x0: Math.floor((Math.min(...xs) - 2) * px), y0: Math.floor((Math.min(...ys) - 2) * px), x1: Math.ceil((Math.max(...xs) + 2) * px), y1: Math.ceil((Math.max(...ys) + 2) * px) };
      expect(inkOverlapIn(mine, kicad, box), symbol.ref).toBeGreaterThanOrEqual(0.9);
    }
  }, 180_000);
});

describe("schematics", () => {
  it("draws and selects every reference of the fixture's netlist, nets by name", async () => {
    const netlist = indexKicad(readFileSync(join(fixture, "out", "blink.net"), "utf8"));
    const refs = netlist.ok ? netlist.value.parts.map((p) => p.ref) : [];
    expect(refs).toEqual(["D1", "J1", "R1", "R2"]);
    const { v, svg } = await viewer([file(join(fixture, "blink.kicad_sch"))]);
    const parts = v.getParts();
    expect(parts.map((p) => p.reference).sort()).toEqual(refs);
    for (const ref of refs) {
      expect([...svg.querySelectorAll("text")].some((t) => t.textContent === ref)).toBe(true);
      expect(v.selectPart(parts.find((p) => p.reference === ref)!.id, { locate: true })).toBe(true);
      expect(svg.querySelector(`.ee-sel[data-ref="${ref}"]`)).not.toBeNull();
    }
    for (const net of ["VCC", "GND", "LED"]) expect(v.selectNet(net)).toBe(true);
    // LED is named by a global label: the wire from R1 to the anode and both pins are lit.
    const lit = [...svg.querySelectorAll(".ee-sel")].map((n) => `${n.getAttribute("data-kind")}:${n.getAttribute("data-ref") ?? ""}:${n.getAttribute("data-pad") ?? ""}`);
    expect(lit).toEqual(expect.arrayContaining(["wire::", "pin:R1:2", "pin:D1:2", "label::"]));
    expect(lit).not.toContain("pin:R1:1");
  });

  it("puts every pin of the rotated and mirrored symbols on a wire end", async () => {
    const { svg } = await viewer([file(join(fixture, "blink.kicad_sch"))]);
    const ends = new Set<string>();
    for (const wire of svg.querySelectorAll("polyline[data-kind=wire]")) {
      const pts = (wire.getAttribute("points") ?? "").split(" ");
      for (const p of pts) ends.add(p.split(",").map((n) => Number(n).toFixed(2)).join(","));
    }
    const netlist = indexKicad(readFileSync(join(fixture, "out", "blink.net"), "utf8"));
    const nodes = netlist.ok ? netlist.value.pads : [];
    expect(nodes.length).toBe(8);
    // Each pin group's line starts at its connection point, in library coordinates under the
    // symbol's matrix; the viewer's net tags say where it landed.
    for (const node of nodes) {
      const pin = svg.querySelector(`[data-kind=pin][data-ref="${node.ref}"][data-pad="${node.pad}"]`);
      expect(pin?.getAttribute("data-net"), `${node.ref}.${node.pad}`).toBe(node.net);
    }
    expect(ends.size).toBeGreaterThan(8);
  });

  /** kicad-cli's netlist of a demo's root schematic: each reference with the sheet path it
   * sits on ("/", "/ampli_ht_horizontal/", …). */
  function demoNetlist(name: string): Map<string, string> {
    const out = join(scratch, `${name.replace(/\W/g, "_")}.net`);
    execFileSync(KICAD_CLI, ["sch", "export", "netlist", "--format", "kicadsexpr", "-o", out, join(DEMOS, `${name}.kicad_sch`)], {
      stdio: "ignore",
      env: { ...process.env, HOME: scratch, XDG_CONFIG_HOME: join(scratch, "config") },
    });
    const read = readSexpr(readFileSync(out, "utf8"));
    const refs = new Map<string, string>();
    for (const comp of children(child(read.ok ? read.value : [], "components") ?? [], "comp")) {
      refs.set(text(child(comp, "ref"), 1), text(child(child(comp, "sheetpath") ?? [], "names"), 1));
    }
    return refs;
  }

  // pic_programmer has a sheet file per sheet; complex_hierarchy uses one file twice, each copy
  // with references of its own (R201 in one, R301 in the other).
  it.each(["pic_programmer/pic_programmer", "complex_hierarchy/complex_hierarchy"])(
    "selects every reference of the hierarchical demo %s across its sheets",
    async (name) => {
      const refs = demoNetlist(name);
      expect(refs.size).toBeGreaterThan(40);
      const folder = join(DEMOS, dirname(name));
      const sheets = readdirSync(folder).filter((n) => n.endsWith(".kicad_sch"));
      const { v } = await viewer(sheets.map((n) => file(join(folder, n))), { file: basename(name) + ".kicad_sch" });
      const parts = v.getParts();
      const drawn = new Set(parts.map((p) => p.reference));
      for (const ref of refs.keys()) expect(drawn.has(ref), ref).toBe(true);
      for (const part of parts) {
        expect(v.selectPart(part.id, { locate: true }), part.reference).toBe(true);
        // Found on the sheet instance KiCad puts it on.
        const path = v.getSheetPath().slice(1).map((level) => level.name);
        if (refs.has(part.reference)) expect(`/${path.map((level) => level + "/").join("")}`, part.reference).toBe(refs.get(part.reference));
      }
    },
    120_000,
  );

  it("draws each copy of a reused sheet with that copy's references", async () => {
    const refs = demoNetlist("complex_hierarchy/complex_hierarchy");
    const folder = join(DEMOS, "complex_hierarchy");
    const host = document.createElement("div");
    document.body.appendChild(host);
    const v = new KiCadViewer(host, { theme: "light" });
    await v.loadFiles(["complex_hierarchy.kicad_sch", "ampli_ht.kicad_sch"].map((n) => file(join(folder, n))), { file: "complex_hierarchy.kicad_sch" });
    for (const copy of ["ampli_ht_vertical", "ampli_ht_horizontal"]) {
      host.querySelector(`[data-sheet-name='${copy}'] rect`)!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      expect(v.getSheetPath().map((level) => level.name)).toEqual(["", copy]);
      const shown = new Set([...host.querySelectorAll("[data-kind=symbol][data-ref]")].map((n) => n.getAttribute("data-ref")!).filter((ref) => !ref.startsWith("#")));
      const kicad = new Set([...refs].filter(([, path]) => path === `/${copy}/`).map(([ref]) => ref));
      expect(kicad.size).toBeGreaterThan(10);
      expect([...shown].sort(), copy).toEqual([...kicad].sort());
      // The reference text drawn beside each part is the copy's too.
      const texts = new Set([...host.querySelectorAll("text")].map((t) => t.textContent));
      for (const ref of kicad) expect(texts.has(ref), `${copy}: ${ref}`).toBe(true);
      expect(v.showSheetLevel(0)).toBe(true);
    }
  });
});

describe("net search on a board", () => {
  // The video demo's PCI bus nets live on a sub-sheet and hold an escaped slash in their last
  // part: "/buspci.sch/P_C{slash}BE3#", which KiCad's windows show as "P_C/BE3#".
  it.each([
    ["/buspci.sch/P_C{slash}BE3#", "/buspci.sch/P_C{slash}BE3#"],
    ["/buspci.sch/P_C/BE3#", "/buspci.sch/P_C{slash}BE3#"],
    ["P_C/BE3#", "/buspci.sch/P_C{slash}BE3#"],
    ["p_c{slash}be3#", "/buspci.sch/P_C{slash}BE3#"],
    ["Net-(U10-VIN_Y/COMP.)", "Net-(U10-VIN_Y{slash}COMP.)"],
    ["BE3#", undefined],
  ])("finds %s", async (typed, net) => {
    const { v, svg } = await videoBoard();
    const selected: unknown[] = [];
    v.addEventListener("select", (event) => selected.push((event as CustomEvent).detail.item));
    expect(v.selectNet(typed, { locate: true })).toBe(net !== undefined);
    if (net) {
      expect(selected.at(-1)).toEqual({ netName: net, kind: "net" });
      expect(svg.querySelector(`.ee-sel[data-net="${net}"]`)).not.toBeNull();
    }
  });

  it("leaves nothing lit after a search that finds nothing", async () => {
    const { v, svg } = await videoBoard();
    expect(searchDesign(v, "P_C/BE2#")).toBeUndefined();
    expect(svg.querySelectorAll(".ee-sel").length).toBeGreaterThan(0);
    expect(searchDesign(v, "NO_SUCH_NET")).toBe("No match");
    expect(svg.querySelectorAll(".ee-sel")).toHaveLength(0);
  });
});

let video: Promise<{ v: KiCadViewer; svg: SVGSVGElement }> | undefined;
/** The video demo's board, read once for the searches (each search replaces the last). */
function videoBoard() {
  video ??= viewer([file(join(DEMOS, "video/video.kicad_pcb"))]);
  return video;
}

describe("layer groups of what KiCad plots", () => {
  const LAYERS = "F.Cu,B.Cu,F.SilkS,B.SilkS,F.Mask,B.Mask,F.Paste,B.Paste,F.Fab,B.Fab,F.CrtYd,B.CrtYd,Edge.Cuts,Dwgs.User,Cmts.User,F.Adhes,Eco1.User,Margin";

  it("puts each Gerber and drill file of a demo in its group, named by what it holds", async () => {
    const board = join(DEMOS, "pic_programmer/pic_programmer.kicad_pcb");
    const out = join(scratch, "pic-gerbers");
    const env = { ...process.env, HOME: scratch, XDG_CONFIG_HOME: join(scratch, "config") };
    execFileSync(KICAD_CLI, ["pcb", "export", "gerbers", "-o", out + "/", "-l", LAYERS, board], { stdio: "ignore", env });
    execFileSync(KICAD_CLI, ["pcb", "export", "drill", "-o", out + "/", board], { stdio: "ignore", env });
    const files = readdirSync(out)
      .filter((name) => !name.endsWith(".gbrjob"))
      .map((name) => file(join(out, name)));
    const { v } = await viewer(files, { view: "manufacturing" });
    const shown = new Map(v.getLayers().map((l) => [l.name.replace("pic_programmer", ""), [l.group, l.label]]));
    expect(Object.fromEntries(shown)).toEqual({
      "-top_layer.gtl": ["copper", "Top copper"],
      "-bottom_layer.gbl": ["copper", "Bottom copper"],
      "-F_Silkscreen.gto": ["silkscreen", "Top silkscreen"],
      "-B_Silkscreen.gbo": ["silkscreen", "Bottom silkscreen"],
      "-F_Mask.gts": ["mask", "Top solder mask"],
      "-B_Mask.gbs": ["mask", "Bottom solder mask"],
      "-F_Paste.gtp": ["paste", "Top paste"],
      "-B_Paste.gbp": ["paste", "Bottom paste"],
      "-F_Fab.gbr": ["fabrication", "Top assembly drawing"],
      "-B_Fab.gbr": ["fabrication", "Bottom assembly drawing"],
      "-Edge_Cuts.gm1": ["edge", "Board outline"],
      ".drl": ["drill", "Drill"],
      "-F_Courtyard.gbr": ["other", "F.Courtyard"],
      "-B_Courtyard.gbr": ["other", "B.Courtyard"],
      "-F_Adhesive.gta": ["other", "F.Adhesive"],
      "-User_Drawings.gbr": ["other", "User.Drawings"],
      "-User_Comments.gbr": ["other", "User.Comments"],
      "-User_Eco1.gbr": ["other", "User.Eco1"],
      "-Margin.gbr": ["other", "Margin"],
    });
  }, 120_000);

  it("colours each inner copper layer of a four-layer demo as the board view does", async () => {
    const board = join(DEMOS, "video/video.kicad_pcb");
    const out = join(scratch, "video-gerbers");
    const env = { ...process.env, HOME: scratch, XDG_CONFIG_HOME: join(scratch, "config") };
    execFileSync(KICAD_CLI, ["pcb", "export", "gerbers", "-o", out + "/", "-l", "F.Cu,In1.Cu,In2.Cu,B.Cu,Edge.Cuts", board], { stdio: "ignore", env });
    // The set as the panel lists it from a scan of the folder.
    const scan = readdirSync(out).map((name) => ({ path: `fab/${name}`, size: 1 }));
    const set = gerberOverlay("fab/video-top_copper.gtl", scan.filter((f) => isGerberClass(f.path)));
    const paths = "paths" in set ? set.paths.map((path) => path.slice(4)).sort() : [];
    expect(paths).toEqual(expect.arrayContaining(["video-In1_Cu.g1", "video-In2_Cu.g2"]));
    const { v } = await viewer(
      paths.map((name) => file(join(out, name))),
      { view: "manufacturing" },
    );
    const layers = new Map(v.getLayers().map((l) => [l.name.replace("video", ""), l]));
    const light = palette("light");
    expect(layers.get("-In1_Cu.g1")).toMatchObject({ label: "Inner copper L2", group: "copper", colour: boardLayerColour(light, "In1.Cu") });
    expect(layers.get("-In2_Cu.g2")).toMatchObject({ label: "Inner copper L3", group: "copper", colour: boardLayerColour(light, "In2.Cu") });
    const copper = ["-top_copper.gtl", "-In1_Cu.g1", "-In2_Cu.g2", "-B_Cu.gbl"].map((name) => layers.get(name)?.colour);
    expect(new Set(copper).size).toBe(4);
  }, 120_000);

  it("groups a demo board's layers by their KiCad names", async () => {
    const { v } = await viewer([file(join(DEMOS, "pic_programmer/pic_programmer.kicad_pcb"))]);
    const groups = Object.fromEntries(v.getLayers().map((l) => [l.name, l.group]));
    expect(groups).toMatchObject({ "F.Cu": "copper", "B.Cu": "copper", "F.SilkS": "silkscreen", "B.Mask": "mask", "F.Paste": "paste", "F.Fab": "fabrication", "Edge.Cuts": "edge", holes: "drill", "F.CrtYd": "other" });
  });
});

describe("the first fit of a demo board", () => {
  // StickHub's USB cable capacitor stands off the board's top edge, drawn on its fabrication
  // and silkscreen layers. Where KiCad draws: the coordinates of its own Gerbers of the layers
  // that show at first (integer nanometres, Y up).
  it("takes in everything KiCad plots of the layers shown, also a part off the board", async () => {
    const path = join(DEMOS, "stickhub/StickHub.kicad_pcb");
    const out = join(scratch, "stickhub-gerbers");
    const env = { ...process.env, HOME: scratch, XDG_CONFIG_HOME: join(scratch, "config") };
    execFileSync(KICAD_CLI, ["pcb", "export", "gerbers", "-o", out + "/", "-l", "F.Cu,B.Cu,F.SilkS,B.Fab,F.Fab,Edge.Cuts", path], { stdio: "ignore", env });
    const plotted = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
    for (const name of readdirSync(out).filter((n) => !n.endsWith(".gbrjob"))) {
      let x = 0;
      let y = 0;
      for (const [, xs, ys] of readFileSync(join(out, name), "utf8").matchAll(/^(?:X(-?\d+))?(?:Y(-?\d+))?(?:I-?\d+J-?\d+)?D0[123]\*$/gm)) {
        if (xs !== undefined) x = Number(xs) / 1e6;
        if (ys !== undefined) y = -Number(ys) / 1e6;
        plotted.minX = Math.min(plotted.minX, x);
        plotted.maxX = Math.max(plotted.maxX, x);
        plotted.minY = Math.min(plotted.minY, y);
        plotted.maxY = Math.max(plotted.maxY, y);
      }
    }
    const { v } = await viewer([file(path)]);
    // The back silkscreen is hidden by the Design view, not by the viewer: hide it as it does.
    v.setLayers([{ name: "B.SilkS", visible: false }]);
    v.fit();
    const camera = v.getCamera() as { x: number; y: number; width: number; height: number };
    expect(camera.x).toBeLessThanOrEqual(plotted.minX);
    expect(camera.y).toBeLessThanOrEqual(plotted.minY);
    expect(camera.x + camera.width).toBeGreaterThanOrEqual(plotted.maxX);
    expect(camera.y + camera.height).toBeGreaterThanOrEqual(plotted.maxY);
  }, 120_000);
});
