// @vitest-environment node
// The layer list: its groups in order with their state, All, None and a group's box, the names
// that carry a choice from one board or fabrication set to the next, and the choices kept per
// panel root and file kind.

import { afterEach, describe, expect, it } from "vitest";
import type { LayerGroup } from "../viewer";
import { forgetLayerChoices, keepChoices, keptChanges, layerKeys, layerSections, pickedAnew, setAll, setGroup } from "./layers";

type L = { name: string; label: string; visible: boolean; group: LayerGroup };
const layer = (name: string, group: LayerGroup, visible = true, label = name): L => ({ name, label, visible, group });

// A two-layer board as the viewer lists it (back to front), the pic_programmer demo's names.
const BOARD: L[] = [
  layer("B.Fab", "fabrication"),
  layer("B.CrtYd", "other", false),
  layer("B.SilkS", "silkscreen", false, "B.Silkscreen"),
  layer("B.Mask", "mask", false),
  layer("B.Cu", "copper", true, "bottom_layer"),
  layer("F.Cu", "copper", true, "top_layer"),
  layer("F.Mask", "mask", false),
  layer("F.SilkS", "silkscreen", true, "F.Silkscreen"),
  layer("F.Fab", "fabrication"),
  layer("Dwgs.User", "other", true, "User.Drawings"),
  layer("Edge.Cuts", "edge"),
  layer("holes", "drill", true, "Holes"),
];

const set = (prefix: string, folder = "fab/"): L[] => [
  layer(`${folder}${prefix}-B_Cu.gbl`, "copper", true, "Bottom copper"),
  layer(`${folder}${prefix}-F_Cu.gtl`, "copper", true, "Top copper"),
  layer(`${folder}${prefix}-F_Silkscreen.gto`, "silkscreen", true, "Top silkscreen"),
  layer(`${folder}${prefix}-Edge_Cuts.gm1`, "edge", true, "Board outline"),
  layer(`${folder}${prefix}-PTH.drl`, "drill", true, "Drill"),
  layer(`${folder}${prefix}-NPTH.drl`, "drill", true, "Drill"),
];

afterEach(() => forgetLayerChoices());

describe("the layer list", () => {
  it("groups a board's layers in the list's order, each group all, some or none shown", () => {
    const sections = layerSections(BOARD);
    expect(sections.map((section) => [section.label, section.layers.map((l) => l.name), section.shown])).toEqual([
      ["Copper", ["B.Cu", "F.Cu"], "all"],
      ["Silkscreen", ["B.SilkS", "F.SilkS"], "some"],
      ["Mask", ["B.Mask", "F.Mask"], "none"],
      ["Fabrication", ["B.Fab", "F.Fab"], "all"],
      ["Edge", ["Edge.Cuts"], "all"],
      ["Drill", ["holes"], "all"],
      ["Other", ["B.CrtYd", "Dwgs.User"], "some"],
    ]);
  });

  it("has no group without layers", () => {
    expect(layerSections(set("blink")).map((section) => section.group)).toEqual(["copper", "silkscreen", "edge", "drill"]);
    expect(layerSections([])).toEqual([]);
  });

  it("changes only what All, None and a group's box change", () => {
    expect(setAll(BOARD, true).map((change) => change.name)).toEqual(["B.CrtYd", "B.SilkS", "B.Mask", "F.Mask"]);
    expect(setAll(BOARD, false)).toHaveLength(8);
    expect(setAll(BOARD, false).every((change) => !change.visible)).toBe(true);
    expect(setGroup(BOARD, "silkscreen", true)).toEqual([{ name: "B.SilkS", visible: true }]);
    expect(setGroup(BOARD, "copper", false)).toEqual([
      { name: "B.Cu", visible: false },
      { name: "F.Cu", visible: false },
    ]);
    expect(setGroup(BOARD, "paste", true)).toEqual([]);
  });
});

describe("what carries a choice to the next file", () => {
  it("names a board layer by its KiCad name, whatever its label", () => {
    expect(layerKeys("board", BOARD).get("F.Cu")).toBe("F.Cu");
  });

  it("names a fabrication file by what it holds, and files sharing that by their own name within the set", () => {
    const keys = layerKeys("gerbers", set("blink"));
    expect([...keys.values()]).toEqual(["Bottom copper", "Top copper", "Top silkscreen", "Board outline", "Drill · PTH.drl", "Drill · NPTH.drl"]);
    // Another set, another folder and prefix: the same names.
    expect([...layerKeys("gerbers", set("rev-b", "out/b/")).values()]).toEqual([...keys.values()]);
    const generic = [layer("z/top.gbr", "copper", true, "Top copper"), layer("z/a.drl", "drill", true, "Drill"), layer("z/b.drl", "drill", true, "Drill")];
    expect([...layerKeys("gerbers", generic).values()]).toEqual(["Top copper", "Drill · a.drl", "Drill · b.drl"]);
  });
});

describe("choices kept per panel root and file kind", () => {
  it("gives the next board the choices made on the last one, and only those", () => {
    keepChoices("/p", "board", BOARD, [
      { name: "B.Cu", visible: false },
      { name: "B.Mask", visible: true },
    ]);
    const other = BOARD.map((l) => (l.name === "B.Mask" ? { ...l, visible: true } : l)).filter((l) => l.name !== "F.Fab");
    expect(keptChanges("/p", "board", other)).toEqual([{ name: "B.Cu", visible: false }]);
    expect(keptChanges("/p", "board", BOARD)).toEqual([
      { name: "B.Mask", visible: true },
      { name: "B.Cu", visible: false },
    ]);
  });

  it("keeps a later choice over an earlier one", () => {
    keepChoices("/p", "board", BOARD, [{ name: "F.Cu", visible: false }]);
    keepChoices("/p", "board", BOARD, [{ name: "F.Cu", visible: true }]);
    expect(keptChanges("/p", "board", BOARD)).toEqual([]);
  });

  it("carries a fabrication set's choices to another set and one drill file's to its namesake", () => {
    keepChoices("/p", "gerbers", set("blink"), setAll(set("blink"), false));
    keepChoices("/p", "gerbers", set("blink"), [
      { name: "fab/blink-F_Cu.gtl", visible: true },
      { name: "fab/blink-NPTH.drl", visible: true },
    ]);
    const next = set("rev-b", "out/");
    expect(keptChanges("/p", "gerbers", next).filter((change) => !change.visible).map((change) => change.name)).toEqual([
      "out/rev-b-B_Cu.gbl",
      "out/rev-b-F_Silkscreen.gto",
      "out/rev-b-Edge_Cuts.gm1",
      "out/rev-b-PTH.drl",
    ]);
  });

  it("keeps boards, fabrication sets and roots apart", () => {
    keepChoices("/p", "board", BOARD, [{ name: "F.Cu", visible: false }]);
    expect(keptChanges("/p", "gerbers", set("blink"))).toEqual([]);
    expect(keptChanges("/q", "board", BOARD)).toEqual([]);
    keepChoices("/p", "gerbers", set("blink"), [{ name: "fab/blink-F_Cu.gtl", visible: false }]);
    expect(keptChanges("/p", "board", BOARD)).toEqual([{ name: "F.Cu", visible: false }]);
  });

  it("takes a fabrication file loaded again (a return to the Gerbers view, a rescan) as no new pick", () => {
    expect(pickedAnew("/p", "fab/blink-F_Cu.gtl")).toBe(true);
    expect(pickedAnew("/p", "fab/blink-F_Cu.gtl")).toBe(false);
    expect(pickedAnew("/q", "fab/blink-F_Cu.gtl")).toBe(true);
    expect(pickedAnew("/p", "fab/blink-B_Cu.gbl")).toBe(true);
    expect(pickedAnew("/p", "fab/blink-F_Cu.gtl")).toBe(true);
  });
});
