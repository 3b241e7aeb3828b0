// @vitest-environment node
// The index against KiCad itself: the fixture board's and the demo boards' (ref, pad, net) sets
// equal pcbnew's own list, each netlist kicad-cli writes gives its nodes, the BOM kicad-cli
// writes gives the DNP part, and the 69 MB demo board is refused by size.

import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { indexBom, indexDesign, indexKicad, type IndexDoc } from "./designIndex";
import { SEXPR_ERRORS } from "./sexpr";
import { kicad10Fixture, kicadFixture, pcbnewPads } from "../testing/kicadFixture";

const DEMOS = "/usr/share/kicad/demos";

function read(path: string, csv = false): IndexDoc {
  const answer = indexDesign(readFileSync(path), csv);
  if ("problem" in answer) throw new Error(answer.problem);
  return answer.doc;
}

const triples = (doc: IndexDoc) => doc.pads.map((p) => [p.ref, p.pad, p.net]);

/** What the index should hold of pcbnew's list: numbered pads, one per (ref, pad), none that
 * pcbnew lists on two nets. */
function expectedPads(list: string[][]): string[][] {
  const nets = new Map<string, Set<string>>();
  for (const [ref, pad, net] of list) {
    if (!pad) continue;
    const key = JSON.stringify([ref, pad]);
    (nets.get(key) ?? nets.set(key, new Set()).get(key)!).add(net);
  }
  return [...nets]
    .filter(([, set]) => set.size === 1)
    .map(([key, set]) => [...(JSON.parse(key) as string[]), [...set][0]]);
}

const sorted = (rows: string[][]) => [...rows].sort((a, b) => (a.join("\u0000") < b.join("\u0000") ? -1 : 1));

let fixture: string;
beforeAll(() => {
  fixture = kicadFixture();
}, 120_000);

describe("the fixture project", () => {
  it("gives the board's pads as pcbnew lists them", () => {
    const pads = JSON.parse(readFileSync(join(fixture, "out/pads.json"), "utf8")) as string[][];
    const doc = read(join(fixture, "blink.kicad_pcb"));
    expect(sorted(triples(doc))).toEqual(sorted(expectedPads(pads)));
    expect(doc.parts.map((p) => [p.ref, p.value, p.footprint, p.dnp])).toEqual([
      ["D1", "LED", "LED_SMD:LED_1206_3216Metric", false],
      ["J1", "Conn_01x02", "Connector_PinHeader_2.54mm:PinHeader_1x02_P2.54mm_Vertical", false],
      ["R1", "330", "Resistor_SMD:R_1206_3216Metric", false],
      ["R2", "10k", "Resistor_SMD:R_0603_1608Metric", true],
    ]);
    expect(doc.parts[0].model).toBe("${KICAD9_3DMODEL_DIR}/LED_SMD.3dshapes/LED_1206_3216Metric.step");
    expect(doc.warnings).toEqual([]);
  });

  it("gives the netlist's nodes with their pin functions", () => {
    const pads = JSON.parse(readFileSync(join(fixture, "out/pads.json"), "utf8")) as string[][];
    const doc = read(join(fixture, "out/blink.net"));
    // The schematic wires the same nets the board routes.
    expect(sorted(triples(doc))).toEqual(sorted(pads));
    expect(doc.pads.filter((p) => p.ref === "D1").map((p) => [p.pad, p.signal, p.type])).toEqual([
      ["1", "K", "passive"],
      ["2", "A", "passive"],
    ]);
    expect(doc.parts.map((p) => [p.ref, p.mpn, p.dnp])).toEqual([
      ["D1", "LTST-C191KRKT", false],
      ["J1", "", false],
      ["R1", "RC0603FR-07330RL", false],
      ["R2", "RC0603FR-0710KL", true],
    ]);
  });

  it("gives the schematic's parts without its power symbols", () => {
    const doc = read(join(fixture, "blink.kicad_sch"));
    expect(doc.parts.map((p) => [p.ref, p.value, p.dnp])).toEqual([
      ["D1", "LED", false],
      ["J1", "Conn_01x02", false],
      ["R1", "330", false],
      ["R2", "10k", true],
    ]);
    expect(doc.pads).toEqual([]);
  });

  it("gives the DNP part of kicad-cli's BOM", () => {
    const read = indexBom(readFileSync(join(fixture, "out/bom.csv"), "utf8"));
    expect(read.ok && read.value.parts.map((p) => [p.ref, p.mpn, p.quantity, p.dnp])).toEqual([
      ["D1", "LTST-C191KRKT", 1, false],
      ["J1", "", 1, false],
      ["R1", "RC0603FR-07330RL", 1, false],
      ["R2", "RC0603FR-0710KL", 1, true],
    ]);
  });
});

describe("the fixture saved by KiCad 10", () => {
  let ten: string;
  beforeAll(() => {
    ten = kicad10Fixture();
  }, 180_000);

  it("gives the board's name-only pad nets as KiCad 10's pcbnew lists them", () => {
    const text = readFileSync(join(ten, "blink.kicad_pcb"), "utf8");
    expect(text).toContain("(version 20260206)");
    expect(text).toMatch(/\(net "GND"\)/);
    expect(text).not.toMatch(/\(net 2 "GND"\)/);
    const pads = JSON.parse(readFileSync(join(ten, "out/pads.json"), "utf8")) as string[][];
    expect(sorted(triples(read(join(ten, "blink.kicad_pcb"))))).toEqual(sorted(expectedPads(pads)));
  });

  it("gives KiCad 10's netlist and schematic", () => {
    const pads = JSON.parse(readFileSync(join(ten, "out/pads.json"), "utf8")) as string[][];
    expect(sorted(triples(read(join(ten, "out/blink.net"))))).toEqual(sorted(pads));
    const sch = readFileSync(join(ten, "blink.kicad_sch"), "utf8");
    expect(sch).toContain("(version 20260306)");
    expect(read(join(ten, "blink.kicad_sch")).parts.map((p) => [p.ref, p.dnp])).toEqual([
      ["D1", false],
      ["J1", false],
      ["R1", false],
      ["R2", true],
    ]);
  });
});

describe("KiCad's demo projects", () => {
  // Custom pads, old and new formats, sub-sheets, numbered and unnumbered pads.
  it.each(["pic_programmer/pic_programmer.kicad_pcb", "stickhub/StickHub.kicad_pcb", "custom_pads_test/custom_pads_test.kicad_pcb", "complex_hierarchy/complex_hierarchy.kicad_pcb"])(
    "%s: the pads pcbnew lists",
    (board) => {
      const path = join(DEMOS, board);
      expect(sorted(triples(read(path)))).toEqual(sorted(expectedPads(pcbnewPads(path))));
    },
    60_000,
  );

  it("refuses the 69 MB board by size before reading it", () => {
    const path = join(DEMOS, "vme-wren/vme-wren.kicad_pcb");
    expect(statSync(path).size).toBeGreaterThan(64_000_000);
    expect(indexKicad(readFileSync(path, "utf8"))).toEqual({ ok: false, error: SEXPR_ERRORS.tooLarge });
  });
});
