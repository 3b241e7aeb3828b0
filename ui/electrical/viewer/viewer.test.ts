// The viewer's operations and events on small hand-written designs: what it refuses, layers,
// camera, parts and nets, clicks, a newer load replacing an older one, disposal, and design text
// that never becomes markup.

import { afterEach, describe, expect, it, vi } from "vitest";
import { readSexpr, SEXPR_ERRORS, type SList } from "../index/sexpr";
import { KiCadViewer, type SelectedItem } from "./index";
import { readSchematic } from "./schematic";

const hosts: HTMLElement[] = [];
function make(theme: "light" | "dark" = "dark") {
  const host = document.createElement("div");
  document.body.appendChild(host);
  hosts.push(host);
  return { host, viewer: new KiCadViewer(host, { theme, inspectOnSelect: false, assetPaths: [] }) };
}
afterEach(() => {
  for (const host of hosts.splice(0)) host.remove();
});

const encode = (text: string) => new TextEncoder().encode(text);
const BOARD = `(kicad_pcb (version 20241229) (general (thickness 1.6))
  (layers (0 "F.Cu" signal) (2 "B.Cu" signal) (5 "F.SilkS" user "F.Silkscreen") (7 "B.SilkS" user "B.Silkscreen") (25 "Edge.Cuts" user))
  (net 0 "") (net 1 "VCC") (net 2 "GND")
  (footprint "L:R" (layer "F.Cu") (at 10 10)
    (property "Reference" "R1" (at 0 -1.5 0) (layer "F.SilkS"))
    (pad "1" smd roundrect (at -1 0) (size 1 1.2) (layers "F.Cu") (roundrect_rratio 0.25) (net 1 "VCC"))
    (pad "2" smd rect (at 1 0) (size 1 1.2) (layers "F.Cu") (net 2 "GND")))
  (footprint "L:C" (layer "B.Cu") (at 20 10 90)
    (property "Reference" "C1" (at 0 1.5 90) (layer "B.SilkS") (effects (justify mirror)))
    (pad "1" smd rect (at 0 -1 90) (size 1 1) (layers "B.Cu") (net 1 "VCC"))
    (pad "2" smd rect (at 0 1 90) (size 1 1) (layers "B.Cu") (net 2 "GND")))
  (segment (start 9 10) (end 20 9) (width 0.25) (layer "F.Cu") (net 1))
  (via (at 20 9) (size 0.6) (drill 0.3) (layers "F.Cu" "B.Cu") (net 1))
  (gr_rect (start 0 0) (end 30 20) (stroke (width 0.1)) (layer "Edge.Cuts")))`;

describe("loading", () => {
  it.each([
    ["board.kicad_pcb", "(kicad_pcb (footprint", SEXPR_ERRORS.incomplete],
    ["board.kicad_pcb", "(kicad_sch)", "This file is not a KiCad board."],
    ["sheet.kicad_sch", "(kicad_pcb)", "This file is not a KiCad schematic."],
    ["board.kicad_pcb", "(kicad_pcb))", SEXPR_ERRORS.unexpectedClose],
    ["notes.txt", "hello", "Choose a KiCad board or schematic, or Gerber and drill files."],
  ])("refuses %s holding %j", async (path, text, error) => {
    const { viewer } = make();
    await expect(viewer.loadFiles([{ path, bytes: encode(text) }])).rejects.toThrow(error);
  });

  it("refuses bytes that are not UTF-8 with the decoder's text", async () => {
    let expected = "";
    try {
      new TextDecoder("utf-8", { fatal: true }).decode(new Uint8Array([0x28, 0xff]));
    } catch (error) {
      expected = (error as Error).message;
    }
    const { viewer } = make();
    await expect(viewer.loadFiles([{ path: "b.kicad_pcb", bytes: new Uint8Array([0x28, 0xff]) }])).rejects.toThrow(expected);
  });

  it("stops for an aborted signal and when a newer load replaces it", async () => {
    const { viewer, host } = make();
    const stop = new AbortController();
    stop.abort(new Error("left the view"));
    await expect(viewer.loadFiles([{ path: "b.kicad_pcb", bytes: encode(BOARD) }], { signal: stop.signal })).rejects.toThrow("left the view");
    const first = viewer.loadFiles([{ path: "b.kicad_pcb", bytes: encode(BOARD) }]);
    const second = viewer.loadFiles([{ path: "b.kicad_pcb", bytes: encode(BOARD.replace("R1", "R9")) }]);
    await expect(first).rejects.toMatchObject({ name: "AbortError" });
    await second;
    expect(host.querySelectorAll("svg")).toHaveLength(1);
    expect(viewer.getParts().map((p) => p.reference)).toEqual(["R9", "C1"]);
  });

  it("is closed for good after dispose", async () => {
    const { viewer, host } = make();
    await viewer.loadFiles([{ path: "b.kicad_pcb", bytes: encode(BOARD) }]);
    viewer.dispose();
    expect(host.children).toHaveLength(0);
    await expect(viewer.loadFiles([{ path: "b.kicad_pcb", bytes: encode(BOARD) }])).rejects.toThrow("This viewer was closed.");
  });
});

describe("a loaded board", () => {
  async function loaded() {
    const made = make();
    const changes = vi.fn();
    const selections: (SelectedItem | null)[] = [];
    made.viewer.addEventListener("viewchange", changes);
    made.viewer.addEventListener("select", (event) => selections.push((event as CustomEvent).detail.item));
    await made.viewer.loadFiles([{ path: "b.kicad_pcb", bytes: encode(BOARD) }], { file: "b.kicad_pcb" });
    return { ...made, changes, selections, svg: made.host.querySelector("svg")! };
  }

  it("lists its layers by name and label, and shows and hides them", async () => {
    const { viewer, svg, changes } = await loaded();
    expect(viewer.getLayers().find((l) => l.name === "B.SilkS")).toMatchObject({ name: "B.SilkS", label: "B.Silkscreen", visible: true, group: "silkscreen" });
    expect(viewer.getLayers().map((l) => [l.name, l.group])).toEqual(
      expect.arrayContaining([
        ["F.Cu", "copper"],
        ["Edge.Cuts", "edge"],
        ["holes", "drill"],
      ]),
    );
    const before = changes.mock.calls.length;
    viewer.setLayers(viewer.getLayerState().visible.filter((n) => n !== "B.SilkS"));
    expect(viewer.getLayerState().visible).not.toContain("B.SilkS");
    expect(svg.querySelector("g[data-layer='B.SilkS']")?.getAttribute("display")).toBe("none");
    viewer.setLayers([{ name: "B.Silkscreen", visible: true }, { name: "F.Cu", visible: false }]);
    expect(viewer.getLayerState().visible).toContain("B.SilkS");
    expect(viewer.getLayerState().visible).not.toContain("F.Cu");
    expect(changes.mock.calls.length).toBeGreaterThan(before);
  });

  it("keeps and restores its camera, and fits the design", async () => {
    const { viewer, svg } = await loaded();
    const fitted = viewer.getCamera();
    expect(fitted).toMatchObject({ kind: "2d" });
    viewer.setCamera({ kind: "2d", x: 1, y: 2, width: 3, height: 4 });
    expect(svg.getAttribute("viewBox")).toBe("1 2 3 4");
    viewer.setCamera({ kind: "2d", x: 0, y: 0, width: -1, height: 4 });
    expect(svg.getAttribute("viewBox")).toBe("1 2 3 4");
    viewer.fit();
    expect(viewer.getCamera()).toEqual(fitted);
  });

  it("fits everything on the visible layers: a part drawn off the board, and not a hidden layer", async () => {
    const offBoard = BOARD.replace(
      /\)$/,
      `(footprint "L:CP" (layer "F.Cu") (at 15 -12)
         (property "Reference" "C9" (at 0 -4 0) (layer "F.SilkS"))
         (fp_circle (center 0 0) (end 3 0) (stroke (width 0.1)) (layer "F.Fab"))
         (pad "1" smd rect (at 0 11) (size 1 1) (layers "F.Cu")))
       (gr_line (start 70 10) (end 75 10) (stroke (width 0.1)) (layer "Cmts.User")))`,
    );
    const { viewer } = make();
    await viewer.loadFiles([{ path: "b.kicad_pcb", bytes: encode(offBoard) }]);
    const inside = (x: number, y: number) => {
      const c = viewer.getCamera() as { x: number; y: number; width: number; height: number };
      return x >= c.x && x <= c.x + c.width && y >= c.y && y <= c.y + c.height;
    };
    // The body above the board's outline (0 to 20) and the reference text above it.
    expect(inside(15, -15)).toBe(true);
    expect(inside(15, -16.5)).toBe(true);
    expect(inside(75, 10)).toBe(true);
    viewer.setLayers([{ name: "Cmts.User", visible: false }, { name: "F.Fab", visible: false }, { name: "F.SilkS", visible: false }]);
    viewer.fit();
    expect(inside(75, 10)).toBe(false);
    expect(inside(15, -15)).toBe(false);
    expect(inside(30, 20)).toBe(true);
  });

  it("selects and locates parts and nets, and reports what is selected", async () => {
    const { viewer, svg, selections } = await loaded();
    const [r1] = viewer.getParts();
    expect(viewer.selectPart(r1.id, { locate: true })).toBe(true);
    expect(svg.querySelectorAll(".ee-sel[data-ref='R1']").length).toBeGreaterThanOrEqual(2);
    const camera = viewer.getCamera() as { x: number; width: number };
    expect(camera.x).toBeLessThan(10);
    expect(camera.x + camera.width).toBeGreaterThan(10);
    expect(camera.width).toBeLessThan(20);
    expect(viewer.selectPart("nothing")).toBe(false);
    expect(viewer.selectNet("vcc", { locate: true })).toBe(true);
    const lit = [...svg.querySelectorAll(".ee-sel")].map((n) => n.getAttribute("data-kind"));
    expect(lit.sort()).toEqual(["hole", "pad", "pad", "track", "via", "via"]);
    expect(viewer.selectNet("/VCC")).toBe(true);
    expect(viewer.selectNet("NOPE")).toBe(false);
    viewer.clearSelection();
    expect(svg.querySelectorAll(".ee-sel")).toHaveLength(0);
    expect(selections).toEqual([{ reference: "R1", kind: "part" }, { netName: "VCC", kind: "net" }, { netName: "VCC", kind: "net" }, null]);
  });

  it("answers a click with the pad's part, number and net, and empty space with nothing", async () => {
    const { svg, selections } = await loaded();
    const pad = svg.querySelector("[data-kind=pad][data-ref='R1'][data-pad='2']")!;
    pad.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerId: 1, clientX: 5, clientY: 5 }));
    pad.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0, pointerId: 1, clientX: 5, clientY: 5 }));
    expect(selections.at(-1)).toEqual({ reference: "R1", pinNumber: "2", netName: "GND", kind: "pad" });
    expect([...svg.querySelectorAll(".ee-sel")].every((n) => n.getAttribute("data-net") === "GND")).toBe(true);
    const background = svg.querySelector("[data-background]")!;
    background.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerId: 2, clientX: 5, clientY: 5 }));
    background.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0, pointerId: 2, clientX: 5, clientY: 5 }));
    expect(selections.at(-1)).toBeNull();
  });

  it("zooms about the pointer on the wheel, within its bounds", async () => {
    const { viewer, svg } = await loaded();
    svg.getBoundingClientRect = () => ({ left: 0, top: 0, width: 300, height: 200, right: 300, bottom: 200, x: 0, y: 0, toJSON: () => ({}) });
    viewer.setCamera({ kind: "2d", x: 0, y: 0, width: 30, height: 20 });
    svg.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: -300, clientX: 150, clientY: 100 }));
    const inward = viewer.getCamera() as { x: number; y: number; width: number; height: number };
    expect(inward.width).toBeCloseTo(30 / Math.E, 5);
    // The point under the pointer stays put.
    expect(inward.x + inward.width / 2).toBeCloseTo(15, 5);
    expect(inward.y + inward.height / 2).toBeCloseTo(10, 5);
    for (let i = 0; i < 40; i++) svg.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: -300, clientX: 150, clientY: 100 }));
    expect((viewer.getCamera() as { width: number }).width).toBeCloseTo(0.05, 5);
  });

  it("pans on a drag instead of selecting", async () => {
    const { viewer, svg, selections } = await loaded();
    const before = viewer.getCamera() as { x: number };
    const pad = svg.querySelector("[data-kind=pad]")!;
    pad.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerId: 1, clientX: 50, clientY: 50 }));
    svg.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, pointerId: 1, clientX: 90, clientY: 50 }));
    pad.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0, pointerId: 1, clientX: 90, clientY: 50 }));
    expect((viewer.getCamera() as { x: number }).x).toBeLessThan(before.x);
    expect(selections).toEqual([]);
  });
});

describe("design text", () => {
  it("is drawn as text, never as markup", async () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    const board = BOARD.replace('"R1"', JSON.stringify(hostile)).replace('(net 1 "VCC")', `(net 1 ${JSON.stringify(hostile)})`);
    const { viewer, host } = make();
    await viewer.loadFiles([{ path: "b.kicad_pcb", bytes: encode(board) }]);
    expect(host.querySelector("img")).toBeNull();
    expect([...host.querySelectorAll("text")].map((t) => t.textContent)).toContain(hostile);
    expect(viewer.getParts().map((p) => p.reference)).toContain(hostile);
    expect(viewer.selectNet(hostile)).toBe(true);
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("shows KiCad's markup plainly: {slash} as a slash, ~{…} overlined", async () => {
    const sch = `(kicad_sch (version 20250114) (lib_symbols)
      (label "VPP{slash}MCLR" (at 10 10 0) (effects (font (size 1.27 1.27))))
      (label "~{RESET}" (at 10 20 0) (effects (font (size 1.27 1.27))))
      (wire (pts (xy 10 10) (xy 20 10))))`;
    const { host, viewer } = make("light");
    await viewer.loadFiles([{ path: "s.kicad_sch", bytes: encode(sch) }]);
    const texts = [...host.querySelectorAll("text")].map((t) => t.textContent);
    expect(texts).toEqual(expect.arrayContaining(["VPP/MCLR", "RESET"]));
    expect(host.querySelector("tspan[text-decoration=overline]")?.textContent).toBe("RESET");
    expect(viewer.selectNet("VPP{slash}MCLR")).toBe(true);
  });
});

describe("schematic sheets", () => {
  const root = `(kicad_sch (version 20250114) (lib_symbols)
    (sheet (at 10 10) (size 20 10) (property "Sheetname" "power" (at 10 9 0)) (property "Sheetfile" "power.kicad_sch" (at 10 21 0))))`;
  const sub = `(kicad_sch (version 20250114)
    (lib_symbols (symbol "Device:R" (symbol "R_1_1" (pin passive line (at 0 3.81 270) (length 1.27) (name "~") (number "1")))))
    (symbol (lib_id "Device:R") (at 50 50 0) (unit 1) (property "Reference" "R7" (at 52 50 0)) (property "Value" "1k" (at 52 52 0)))
    (global_label "VBUS" (shape input) (at 50 46.19 0) (effects (font (size 1.27 1.27)))))`;

  it("finds parts and nets on the other sheets and opens them", async () => {
    const { viewer, host } = make();
    await viewer.loadFiles(
      [
        { path: "hw/main.kicad_sch", bytes: encode(root) },
        { path: "hw/power.kicad_sch", bytes: encode(sub) },
      ],
      { file: "hw/main.kicad_sch" },
    );
    expect(host.querySelector("[data-sheet='power.kicad_sch']")).not.toBeNull();
    const parts = viewer.getParts();
    expect(parts.map((p) => p.reference)).toEqual(["R7"]);
    expect(viewer.selectPart(parts[0].id, { locate: true })).toBe(true);
    expect(host.querySelector("[data-sheet]")).toBeNull();
    expect(host.querySelector(".ee-sel[data-ref='R7']")).not.toBeNull();
    expect(viewer.selectNet("VBUS")).toBe(true);
    expect(host.querySelector(".ee-sel[data-kind=pin][data-ref='R7']")).not.toBeNull();
  });

  it("names the sheets entered by double-click and goes back up to where the person was", async () => {
    const twice = root.replace(
      /\)\)$/,
      `) (sheet (at 60 10) (size 20 10) (property "Sheetname" "power_b" (at 60 9 0)) (property "Sheetfile" "power.kicad_sch" (at 60 21 0))))`,
    );
    const { viewer, host } = make();
    const selections: unknown[] = [];
    viewer.addEventListener("select", (event) => selections.push((event as CustomEvent).detail.item));
    await viewer.loadFiles(
      [
        { path: "hw/main.kicad_sch", bytes: encode(twice) },
        { path: "hw/power.kicad_sch", bytes: encode(sub) },
      ],
      { file: "hw/main.kicad_sch" },
    );
    expect(viewer.getSheetPath()).toEqual([{ name: "", file: "hw/main.kicad_sch" }]);
    expect(viewer.showSheetLevel(0)).toBe(false);
    viewer.setCamera({ kind: "2d", x: 55, y: 5, width: 30, height: 20 });
    // The second use of the same file, by its own name.
    host.querySelector("[data-sheet-name='power_b'] rect")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    expect(viewer.getSheetPath()).toEqual([
      { name: "", file: "hw/main.kicad_sch" },
      { name: "power_b", file: "hw/power.kicad_sch" },
    ]);
    expect(host.querySelector("[data-sheet]")).toBeNull();
    expect(selections.at(-1)).toBeNull();
    // Fit shows the sheet entered.
    viewer.fit();
    const fitted = viewer.getCamera() as { x: number; y: number; width: number; height: number };
    expect(fitted.x).toBeLessThan(50);
    expect(fitted.x + fitted.width).toBeGreaterThan(50);
    expect(fitted.width).toBeLessThan(30);
    expect(viewer.showSheetLevel(0)).toBe(true);
    expect(viewer.getSheetPath()).toHaveLength(1);
    expect(host.querySelector("[data-sheet-name='power_b']")).not.toBeNull();
    expect(viewer.getCamera()).toEqual({ kind: "2d", x: 55, y: 5, width: 30, height: 20 });
  });

  it("knows the way down to a sheet opened by search or chosen itself", async () => {
    const files = [
      { path: "hw/main.kicad_sch", bytes: encode(root) },
      { path: "hw/power.kicad_sch", bytes: encode(sub) },
    ];
    const { viewer } = make();
    await viewer.loadFiles(files, { file: "hw/main.kicad_sch" });
    expect(viewer.selectNet("VBUS")).toBe(true);
    expect(viewer.getSheetPath().map((level) => level.name)).toEqual(["", "power"]);
    await viewer.loadFiles(files, { file: "hw/power.kicad_sch" });
    expect(viewer.getSheetPath().map((level) => level.name)).toEqual(["", "power"]);
    expect(viewer.showSheetLevel(0)).toBe(true);
    expect(viewer.getSheetPath()).toEqual([{ name: "", file: "hw/main.kicad_sch" }]);
    await viewer.loadFiles([{ path: "b.kicad_pcb", bytes: encode(BOARD) }]);
    expect(viewer.getSheetPath()).toEqual([]);
  });

  it("joins two thousand wires, junctions and labels standing on one point in well under a second", () => {
    const read = readSexpr(`(kicad_sch (version 20250114) ${'(wire (pts (xy 10 20) (xy 30 20))) (junction (at 20 20)) (label "N" (at 20 20 0))\n'.repeat(2000)})`);
    const started = performance.now();
    const sheet = readSchematic((read as { value: SList }).value, "one.kicad_sch");
    expect(performance.now() - started).toBeLessThan(1000);
    expect(sheet.nets.get("N")?.size).toBe(4000);
    expect(sheet.netOf.get("w1999")).toBe("N");
  });

  it("shows the chosen sheet when one of the others cannot be read", async () => {
    const { viewer } = make();
    await viewer.loadFiles(
      [
        { path: "power.kicad_sch", bytes: encode(sub) },
        { path: "broken.kicad_sch", bytes: encode("(kicad_sch") },
      ],
      { file: "power.kicad_sch" },
    );
    expect(viewer.getParts().map((p) => p.reference)).toEqual(["R7"]);
  });
});
