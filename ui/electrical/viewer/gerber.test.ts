// @vitest-environment node
// Gerber and Excellon forms KiCad's own files do not use (kicad-cli's set is compared as a
// drawing elsewhere): number formats and units, modal and single-quadrant arcs, regions with
// arcs, clear polarity, step and repeat, macro expressions and primitives, and drill variants.

import { describe, expect, it } from "vitest";
import { readExcellon } from "./excellon";
import { emptyBox, shapeBox, type Box, type Shape } from "./geometry";
import { readGerber } from "./gerber";

const HEADER = "%FSLAX26Y26*%\n%MOMM*%\n";
const boxOf = (shapes: Shape[]): number[] => {
  const box: Box = emptyBox();
  for (const s of shapes) shapeBox(s, box);
  return [box.minX, box.minY, box.maxX, box.maxY].map((n) => Math.round(n * 1000) / 1000);
};
const read = (body: string, header = HEADER) => readGerber(header + body + "M02*\n");

describe("Gerber coordinates", () => {
  it.each([
    ["leading zeros left out, mm", "%FSLAX26Y26*%\n%MOMM*%\n", "X1000000Y2000000", [1, 2]],
    ["trailing zeros left out", "%FSTAX26Y26*%\n%MOMM*%\n", "X15Y025", [15, 2.5]],
    ["inches", "%FSLAX24Y24*%\n%MOIN*%\n", "X10000Y5000", [25.4, 12.7]],
    ["old unit code G70", "%FSLAX24Y24*%\nG70*\n", "X10000Y5000", [25.4, 12.7]],
    ["a negative coordinate", "%FSLAX46Y46*%\n%MOMM*%\n", "X-1500000Y-250000", [-1.5, -0.25]],
  ])("%s", (_case, header, at, [x, y]) => {
    const image = read(`%ADD10C,0.5*%\nD10*\n${at}D03*\n`, header);
    const [flash] = image.objects;
    expect(flash.shape.t).toBe("circle");
    const c = (flash.shape as { c: [number, number] }).c;
    expect(c.map((n) => Math.round(n * 1000) / 1000)).toEqual([x, y]);
  });

  it("moves incrementally after %FSLI and keeps an omitted axis", () => {
    const image = readGerber("%FSLIX26Y26*%\n%MOMM*%\n%ADD10C,0.1*%\nD10*\nX1000000Y1000000D03*\nX1000000D03*\nY-500000D03*\nM02*\n");
    expect(image.objects.map((o) => (o.shape as { c: number[] }).c)).toEqual([
      [1, 1],
      [2, 1],
      [2, 0.5],
    ]);
  });

  it("repeats the last operation for coordinates alone, as older files do", () => {
    const image = read("%ADD10C,0.2*%\nD10*\nX0Y0D02*\nX1000000Y0D01*\nX1000000Y1000000*\n");
    expect(image.objects.map((o) => o.shape.t)).toEqual(["line", "line"]);
  });
});

describe("Gerber drawing", () => {
  it("draws a counter-clockwise quarter arc about its centre offset", () => {
    const image = read("%ADD10C,0.2*%\nD10*\nG75*\nX1000000Y0D02*\nG03X0Y1000000I-1000000J0D01*\n");
    const [arc] = image.objects;
    expect(arc.shape.t).toBe("arc");
    const { m } = arc.shape as { m: [number, number] };
    expect(m.map((n) => Math.round(n * 1000) / 1000)).toEqual([0.707, 0.707]);
  });

  it("draws a full circle for a multi-quadrant arc back to its start", () => {
    const image = read("%ADD10C,0.1*%\nD10*\nG75*\nX1000000Y0D02*\nG02X1000000Y0I-1000000J0D01*\n");
    expect(boxOf(image.objects.map((o) => o.shape))).toEqual([-1.05, -1.05, 1.05, 1.05]);
  });

  it("picks the quarter-turn centre of a single-quadrant arc from unsigned offsets", () => {
    const image = read("%ADD10C,0.1*%\nD10*\nG74*\nX1000000Y0D02*\nG02X0Y-1000000I1000000J0D01*\n");
    expect(boxOf(image.objects.map((o) => o.shape))).toEqual([-0.05, -1.05, 1.05, 0.05]);
  });

  it("fills a region with an arc edge, one object per contour", () => {
    const image = read("G36*\nX0Y0D02*\nX2000000Y0D01*\nG75*\nG03X0Y0I-1000000J0D01*\nG01*\nX5000000Y5000000D02*\nX6000000Y5000000D01*\nX6000000Y6000000D01*\nX5000000Y5000000D01*\nG37*\n");
    expect(image.objects.map((o) => [o.kind, o.shape.t])).toEqual([
      ["region", "poly"],
      ["region", "poly"],
    ]);
    expect(boxOf([image.objects[0].shape])).toEqual([0, 0, 2, 1]);
  });

  it("drags a rectangle aperture into its hull", () => {
    const image = read("%ADD10R,1X0.5*%\nD10*\nX0Y0D02*\nX2000000Y0D01*\n");
    expect(boxOf(image.objects.map((o) => o.shape))).toEqual([-0.5, -0.25, 2.5, 0.25]);
  });

  it("marks objects after %LPC clear and after %LPD dark again", () => {
    const image = read("%ADD10C,1*%\nD10*\nX0Y0D03*\n%LPC*%\nX0Y0D03*\n%LPD*%\nX2000000Y0D03*\n");
    expect(image.objects.map((o) => o.dark)).toEqual([true, false, true]);
  });

  it("repeats a block of step and repeat", () => {
    const image = read("%SRX3Y2I2J5*%\n%ADD10C,1*%\nD10*\nX0Y0D03*\n%SR*%\n");
    const centres = image.objects.map((o) => (o.shape as { c: number[] }).c.join(","));
    expect(centres.sort()).toEqual(["0,0", "0,5", "2,0", "2,5", "4,0", "4,5"]);
  });

  it("draws the block of a step and repeat that would make too many objects once, and says so", () => {
    const image = read("%SRX1000Y1000I1J1*%\n%ADD10C,1*%\nD10*\nX0Y0D03*\nX1000000Y0D03*\nX2000000Y0D03*\n%SR*%\n");
    expect(image.objects).toHaveLength(3);
    expect(image.warnings).toEqual(["A step and repeat would make too many objects; its block is drawn once."]);
  });

  it("reads thousands of empty steps and repeats in a row quickly", () => {
    const started = performance.now();
    const image = read("%SRX1000Y1000I1J1*%\n".repeat(5000) + "%SR*%\n");
    expect(image.objects).toEqual([]);
    expect(performance.now() - started).toBeLessThan(1000);
  });

  it("keeps component, pad and net names for each object until they are deleted", () => {
    const image = read("%ADD10C,1*%\nD10*\n%TO.P,U1,7,SDA*%\n%TO.N,/I2C/SDA*%\nX0Y0D03*\n%TD*%\nX1000000Y0D03*\n");
    expect(image.objects.map((o) => [o.ref, o.pad, o.net])).toEqual([
      ["U1", "7", "/I2C/SDA"],
      [undefined, undefined, undefined],
    ]);
  });

  it("says which aperture it lacks, and draws the rest", () => {
    const image = read("%ADD10C,1*%\nD11*\nX0Y0D03*\nD10*\nX0Y0D03*\n");
    expect(image.warnings).toEqual(["Aperture D11 is used before it is defined."]);
    expect(image.objects).toHaveLength(1);
  });
});

describe("Gerber aperture macros", () => {
  it("evaluates variables and arithmetic, x for times, with precedence", () => {
    const image = read("%AMBOX*\n$3=$1x2*\n21,1,$3,$2+$1/2-(0.5),0,0,0*%\n%ADD10BOX,1X2*%\nD10*\nX0Y0D03*\n");
    // width 2, height 2 + 0.5 - 0.5 = 2.
    expect(boxOf(image.objects.map((o) => o.shape))).toEqual([-1, -1, 1, 1]);
  });

  it.each([
    ["a circle", "1,1,2,1,0", [0, -1, 2, 1]],
    ["a circle turned about the origin", "1,1,2,1,0,90", [-1, 0, 1, 2]],
    ["a vector line", "20,1,1,0,0,4,0,0", [0, -0.5, 4, 0.5]],
    ["a centre line turned", "21,1,4,1,0,0,90", [-0.5, -2, 0.5, 2]],
    ["an outline", "4,1,3,0,0,2,0,2,3,0,0,0", [0, 0, 2, 3]],
    ["a polygon", "5,1,4,0,0,2,45", [-0.707, -0.707, 0.707, 0.707]],
    // The gaps run along the axes, so the ring reaches √(2² − 0.25²) there.
    ["a thermal", "7,0,0,4,2,0.5,0", [-1.984, -1.984, 1.984, 1.984]],
  ])("draws %s", (_case, primitive, box) => {
    const image = read(`%AMP*\n${primitive}*%\n%ADD10P*%\nD10*\nX0Y0D03*\n`);
    expect(boxOf(image.objects.map((o) => o.shape))).toEqual(box);
  });

  // Reading or evaluating these used to run out of stack, or of memory.
  it.each([
    ["nested 100,000 parentheses deep", `$2=${"(".repeat(100_000)}1${")".repeat(100_000)}`],
    ["with a run of 100,000 signs", `$2=${"-".repeat(100_000)}1`],
    ["with a chain of 100,000 products", `$2=1${"x1".repeat(100_000)}`],
    ["with more operations than the macros of a file may hold", Array(40_000).fill("$2=$1+1").join("*\n")],
    ["with 700,000 digits before an operator", `$2=${"8".repeat(700_000)}-1`],
  ])("refuses a macro %s and draws the rest", (_case, statement) => {
    const image = read(`%AMDEEP*\n${statement}*\n1,1,$2,0,0*%\n%ADD10DEEP*%\nD10*\nX0Y0D03*\n%ADD11C,1*%\nD11*\nX0Y0D03*\n`);
    expect(image.warnings).toEqual(["Aperture macro DEEP is too complex to draw."]);
    expect(image.objects.map((o) => o.shape.t)).toEqual(["circle"]);
  });

  it.each([
    ["an outline counting more vertices than it gives", "%AMP*\n4,1,1e308,0,0,1,0,1,1,0*%\n%ADD10P*%", 0],
    ["a polygon of a billion vertices", "%AMP*\n5,1,1000000000,0,0,1,0*%\n%ADD10P*%", 0],
    ["a moiré of a billion rings that never shrink", "%AMP*\n6,0,0,1,0,0,1000000000,0.1,1,0*%\n%ADD10P*%", 1002],
    ["a standard polygon of a billion vertices", "%ADD10P,1X1000000000*%", 0],
  ])("reads %s quickly, drawing at most what the format allows", (_case, header, parts) => {
    const started = performance.now();
    const image = read(`${header}\nD10*\nX0Y0D03*\n`);
    expect(image.objects).toHaveLength(parts);
    expect(performance.now() - started).toBeLessThan(1000);
  });

  it("clears what an exposure-off primitive covers", () => {
    const image = read("%AMDONUT*\n1,1,4,0,0*\n1,0,2,0,0*%\n%ADD10DONUT*%\nD10*\nX0Y0D03*\n");
    expect(image.objects.map((o) => o.dark)).toEqual([true, false]);
  });

  it("draws standard apertures with their holes", () => {
    const image = read("%ADD10C,2X1*%\n%ADD11O,4X2*%\n%ADD12P,2X6X0X0.5*%\nD10*\nX0Y0D03*\nD11*\nX10000000Y0D03*\nD12*\nX20000000Y0D03*\n");
    const [c, o, p] = image.objects.map((x) => x.shape);
    expect(c.t === "poly" && c.holes?.length).toBe(1);
    expect(boxOf([o])).toEqual([8, -1, 12, 1]);
    expect(p.t === "poly" && p.pts.length).toBe(6);
  });
});

describe("Excellon", () => {
  it.each([
    ["decimal mm", "M48\nMETRIC\nT1C0.8\n%\nT1\nX1.5Y-2.25\nM30\n", [1.5, -2.25], 0.8],
    ["implied decimals, trailing zeros kept", "M48\nMETRIC,TZ\nT1C0.8\n%\nT1\nX1500Y-2250\nM30\n", [1.5, -2.25], 0.8],
    ["implied decimals, leading zeros kept", "M48\nMETRIC,LZ\nT1C0.8\n%\nT1\nX0015Y-00225\nM30\n", [1.5, -2.25], 0.8],
    ["inches", "M48\nINCH,TZ\nT1C0.0315\n%\nT1\nX10000Y-5000\nM30\n", [25.4, -12.7], 0.8001],
  ])("reads %s", (_case, text, [x, y], d) => {
    const { holes } = readExcellon(text);
    expect(holes).toHaveLength(1);
    const { c, r } = holes[0].shape as { c: number[]; r: number };
    expect(c.map((n) => Math.round(n * 1000) / 1000)).toEqual([x, y]);
    expect(Math.round(2 * r * 1000) / 1000).toBeCloseTo(d, 3);
  });

  it("reads G85 slots and routed slots as strokes of the tool's width", () => {
    const text = "M48\nMETRIC\n; #@! TA.AperFunction,NonPlated,NPTH,ComponentDrill\nT1C1.5\n%\nG90\nG05\nT1\nX148.75Y-109.25G85X151.25Y-109.25\nG05\nG00X10.0Y-10.0\nM15\nG01X10.0Y-14.0\nM16\nG05\nM30\n";
    const { holes } = readExcellon(text);
    expect(holes.map((h) => [h.shape.t, (h.shape as { w: number }).w, h.plated])).toEqual([
      ["line", 1.5, false],
      ["line", 1.5, false],
    ]);
    expect(boxOf(holes.map((h) => h.shape))).toEqual([9.25, -110, 152, -9.25]);
  });

  it.each([
    ["a FORMAT comment", "M48\nMETRIC,LZ\n; FORMAT={99999999999999999999:3/ absolute / metric / suppress trailing zeros}\nT1C0.8\n%\nT1\nX0015Y-00225\nM30\n"],
    ["a units line", `M48\nMETRIC,LZ,${"0".repeat(2_000_000)}.000\nT1C0.8\n%\nT1\n${"X0015Y-00225\n".repeat(1000)}M30\n`],
  ])("keeps its own coordinate format when %s asks for more digits than any format has", (_case, text) => {
    const started = performance.now();
    const { holes } = readExcellon(text);
    expect((holes[0].shape as { c: number[] }).c.map((n) => Math.round(n * 1000) / 1000)).toEqual([1.5, -2.25]);
    expect(performance.now() - started).toBeLessThan(1000);
  });

  it("says which tool has no size", () => {
    expect(readExcellon("M48\nMETRIC\n%\nT3\nX1Y1\nM30\n").warnings).toEqual(["Tool T3 has no size."]);
  });
});
