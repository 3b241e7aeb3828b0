// @vitest-environment node
// The reader and the index on small hand-written designs: each limit at its edge and one past,
// the broken texts, and the component and pad rules KiCad's own files exercise only partly.

import { describe, expect, it } from "vitest";
import { indexBom, indexDesign, indexKicad, type IndexDoc } from "./designIndex";
import { countRouting, readSexpr, SEXPR_ERRORS, SEXPR_LIMITS } from "./sexpr";

const doc = (source: string): IndexDoc => {
  const read = indexKicad(source);
  if (!read.ok) throw new Error(read.error);
  return read.value;
};
const bom = (source: string): IndexDoc => {
  const read = indexBom(source);
  if (!read.ok) throw new Error(read.error);
  return read.value;
};
const problem = (source: string, csv = false) => {
  const answer = indexDesign(new TextEncoder().encode(source), csv);
  return "problem" in answer ? answer.problem : undefined;
};

describe("the S-expression reader", () => {
  it("reads strings, escapes and atoms, and drops comments", () => {
    const read = readSexpr('(a "x\\"y" "l\\n\\t\\r\\\\" "\\q" b ; note (not a list\n (c "") "(" )');
    expect(read).toEqual({ ok: true, value: ["a", 'x"y', "l\n\t\r\\", "\\q", "b", ["c", ""], "("] });
  });

  it.each([
    ["(a))", SEXPR_ERRORS.unexpectedClose],
    [")", SEXPR_ERRORS.unexpectedClose],
    ["(a (b)", SEXPR_ERRORS.incomplete],
    ['(a "b)', SEXPR_ERRORS.unfinishedString],
    ["(a) (b)", SEXPR_ERRORS.incomplete],
    ["atom", SEXPR_ERRORS.incomplete],
    ["x (a)", SEXPR_ERRORS.incomplete],
    ["", SEXPR_ERRORS.incomplete],
    ["  ; only a comment", SEXPR_ERRORS.incomplete],
  ])("refuses %j", (source, error) => {
    expect(readSexpr(source)).toEqual({ ok: false, error });
  });

  it("takes 255 open lists and refuses the token after the 256th", () => {
    const nested = (n: number) => "(".repeat(n) + ")".repeat(n);
    expect(readSexpr(nested(SEXPR_LIMITS.depth)).ok).toBe(true);
    expect(readSexpr(nested(SEXPR_LIMITS.depth + 1))).toEqual({ ok: false, error: SEXPR_ERRORS.limit });
  });

  it("counts every token, white space and comments included, up to 4,000,000", () => {
    // "(x" + m × " x" + ")" + "\n" is 4 + 2m tokens.
    const m = (SEXPR_LIMITS.tokens - 4) / 2;
    const atEdge = "(x" + " x".repeat(m) + ")\n";
    expect(readSexpr(atEdge).ok).toBe(true);
    expect(readSexpr(atEdge + ";")).toEqual({ ok: false, error: SEXPR_ERRORS.limit });
  });

  it("reads 33,554,432 characters and refuses one more", () => {
    const body = (n: number) => "(k " + "x".repeat(n - 4) + ")";
    expect(readSexpr(body(SEXPR_LIMITS.length)).ok).toBe(true);
    // A string that long is one token too.
    const quoted = readSexpr('(k "' + "y".repeat(SEXPR_LIMITS.length - 8) + '\\"")');
    expect(quoted.ok && (quoted.value[1] as string).length).toBe(SEXPR_LIMITS.length - 7);
    expect(readSexpr(body(SEXPR_LIMITS.length + 1))).toEqual({ ok: false, error: SEXPR_ERRORS.tooLarge });
  });

  it("counts a board's top-level tracks, arcs and vias", () => {
    const board = "(kicad_pcb (segment (net 1)) (arc (net 1)) (via (net 2)) (footprint (segment)) (via))";
    expect(countRouting(board)).toEqual({ ok: true, value: { segments: 2, vias: 2 } });
    expect(countRouting("(kicad_pcb")).toEqual({ ok: false, error: SEXPR_ERRORS.incomplete });
  });
});

describe("the KiCad reader", () => {
  it("refuses other S-expressions", () => {
    expect(problem("(fp_lib_table (lib))")).toBe("Expected a KiCad board, schematic or S-expression netlist.");
  });

  it("names board pads from the net table, the pad's own name or its bare name", () => {
    const board = `(kicad_pcb (net 0 "") (net 1 "GND") (net 2 "VCC")
      (footprint "Lib:R" (property "Reference" "R1") (property "Value" "1k")
        (pad "1" smd rect (net 1 "GND") (pinfunction "A") (pintype "passive"))
        (pad "2" smd rect (net 2))
        (pad "3" smd rect (net "SIG"))
        (pad "4" smd rect (net 7))
        (pad "" np_thru_hole circle)))`;
    expect(doc(board).pads).toEqual([
      { ref: "R1", pad: "1", net: "GND", signal: "A", type: "passive" },
      { ref: "R1", pad: "2", net: "VCC", signal: "", type: "" },
      { ref: "R1", pad: "3", net: "SIG", signal: "", type: "" },
      { ref: "R1", pad: "4", net: "", signal: "", type: "" },
    ]);
  });

  it("reads the older module format through fp_text", () => {
    const board = `(kicad_pcb (net 1 VCC) (module Lib:C (layer F.Cu) (attr smd)
      (fp_text reference C7 (at 0 0)) (fp_text value 100n (at 0 1))
      (model \${KISYS3DMOD}/C.3dshapes/C_0603.wrl (at (xyz 0 0 0)))
      (pad 1 smd rect (net 1 VCC))))`;
    const read = doc(board);
    expect(read.parts).toEqual([
      { ref: "C7", value: "100n", footprint: "Lib:C", maker: "", mpn: "", datasheet: "", model: "${KISYS3DMOD}/C.3dshapes/C_0603.wrl", dnp: false, quantity: 1 },
    ]);
    expect(read.pads).toEqual([{ ref: "C7", pad: "1", net: "VCC", signal: "", type: "" }]);
  });

  it("lists a two-unit symbol once and power symbols never", () => {
    const sch = `(kicad_sch (lib_symbols (symbol "Amp:Dual" (property "Reference" "U")))
      (symbol (lib_id "Amp:Dual") (unit 1) (in_bom yes) (dnp no) (property "Reference" "U1") (property "Value" "LM358"))
      (symbol (lib_id "Amp:Dual") (unit 2) (in_bom yes) (dnp no) (property "Reference" "U1") (property "Value" "LM358"))
      (symbol (lib_id "power:GND") (property "Reference" "#PWR01") (property "Value" "GND"))
      (symbol (lib_id "Device:R") (property "Reference" "R?") (property "Value" "1k"))
      (symbol (lib_id "Device:R") (property "Reference" "R?") (property "Value" "2k")))`;
    const read = doc(sch);
    expect(read.parts.map((p) => [p.ref, p.value])).toEqual([["R?", "1k"], ["R?", "2k"], ["U1", "LM358"]]);
    expect(read.warnings).toEqual(["Repeated reference R?. Check annotation."]);
  });

  it("lists two board footprints named R1 with one warning", () => {
    const board = `(kicad_pcb (footprint "L:R" (property "Reference" "R1") (pad "1" smd rect (net "A")))
      (footprint "L:R" (property "Reference" "R1") (pad "2" smd rect (net "B"))))`;
    const read = doc(board);
    expect(read.parts.map((p) => p.ref)).toEqual(["R1", "R1"]);
    expect(read.warnings).toEqual(["Repeated reference R1. Check annotation."]);
    expect(read.pads.map((p) => p.pad)).toEqual(["1", "2"]);
  });

  it("drops a pad reached on two nets, once, and keeps a pad seen twice alike", () => {
    const board = `(kicad_pcb
      (footprint "L:U" (property "Reference" "U1")
        (pad "1" smd rect (net "A")) (pad "1" smd rect (net "B")) (pad "1" smd rect (net "A"))
        (pad "2" smd rect (net "C") (pintype "input")) (pad "2" smd rect (net "C") (pinfunction "EN"))
        (pad "3" smd rect (net "D") (pintype "input")) (pad "3" smd rect (net "D") (pintype "output"))))`;
    const read = doc(board);
    expect(read.pads).toEqual([{ ref: "U1", pad: "2", net: "C", signal: "EN", type: "input" }]);
    expect(read.warnings).toEqual([
      "U1 pad 1 has conflicting connections. Omitted from the pin map.",
      "U1 pad 3 has conflicting connections. Omitted from the pin map.",
    ]);
  });

  it("reads exclusions and every DNP form", () => {
    const board = `(kicad_pcb
      (footprint "L:R" (property "Reference" "R1") (attr smd dnp))
      (footprint "L:R" (property "Reference" "R2") (attr smd exclude_from_bom) (pad "1" smd rect (net "N")))
      (footprint "L:R" (property "Reference" "R3") (property "Fitted" "No"))
      (footprint "L:R" (property "Reference" "R4") (property "Do Not Populate" "not fitted"))
      (footprint "L:R" (property "Reference" "R5") (property "DNP" "")))`;
    const read = doc(board);
    expect(read.parts.map((p) => [p.ref, p.dnp])).toEqual([["R1", true], ["R3", true], ["R4", true], ["R5", false]]);
    // An excluded part still brings its pads.
    expect(read.pads).toEqual([{ ref: "R2", pad: "1", net: "N", signal: "", type: "" }]);
    const sch = `(kicad_sch (symbol (in_bom no) (property "Reference" "R1")) (symbol (dnp yes) (property "Reference" "R2")))`;
    expect(doc(sch).parts.map((p) => [p.ref, p.dnp])).toEqual([["R2", true]]);
  });

  it("takes the first usable field in name order and sorts naturally", () => {
    const board = `(kicad_pcb
      (footprint "L:R" (property "Reference" "R10") (property "Part Number" "PN") (property "MPN" "~") (property "Manufacturer Part Number" "M-1"))
      (footprint "L:R" (property "Reference" "R2") (property "Mfr" "Acme") (property "Brand" "Other") (property "Datasheet" "https://x.example/d.pdf")))`;
    const read = doc(board);
    expect(read.parts.map((p) => [p.ref, p.mpn, p.maker, p.datasheet])).toEqual([
      ["R2", "", "Acme", "https://x.example/d.pdf"],
      ["R10", "M-1", "", ""],
    ]);
  });

  it("reads a netlist's components and nodes", () => {
    const net = `(export (version "E")
      (components
        (comp (ref "C1") (value "10uF") (footprint "L:C")
          (fields (field (name "Footprint") "L:C") (field (name "MPN") "GRM1") (field (name "Datasheet")))
          (property (name "dnp")))
        (comp (ref "C2") (value "1uF") (property (name "exclude_from_bom"))))
      (nets
        (net (code "1") (name "GND") (class "Default")
          (node (ref "C1") (pin "2") (pintype "passive")) (node (ref "C2") (pin "2") (pinfunction "-") (pintype "passive")))
        (net (code "2") (name "/VPP{slash}MCLR") (node (ref "C1") (pin "1") (pintype "passive")))))`;
    const read = doc(net);
    expect(read.parts).toEqual([{ ref: "C1", value: "10uF", footprint: "L:C", maker: "", mpn: "GRM1", datasheet: "", model: "", dnp: true, quantity: 1 }]);
    expect(read.pads.map((p) => [p.ref, p.pad, p.net, p.signal])).toEqual([
      ["C1", "1", "/VPP{slash}MCLR", ""],
      ["C1", "2", "GND", ""],
      ["C2", "2", "GND", "-"],
    ]);
  });

  it("warns once that sub-sheets are left out, ahead of 20 other warnings at most", () => {
    const repeats = Array.from({ length: 30 }, (_, i) => `(symbol (property "Reference" "R${i}?")) (symbol (property "Reference" "R${i}?"))`).join(" ");
    const read = doc(`(kicad_sch ${repeats} (sheet (property "Sheetfile" "a.kicad_sch")) (sheet))`);
    expect(read.warnings).toHaveLength(20);
    expect(read.warnings[0]).toBe("Only this sheet is listed. Export the schematic BOM or netlist to include sub-sheets.");
    expect(read.warnings[1]).toBe("Repeated reference R0?. Check annotation.");
  });

  it("answers the decoder's own failure text for bytes that are not UTF-8", () => {
    let expected = "";
    try {
      new TextDecoder("utf-8", { fatal: true }).decode(new Uint8Array([0xff]));
    } catch (error) {
      expected = (error as Error).message;
    }
    expect(expected).not.toBe("");
    expect(indexDesign(new Uint8Array([0x28, 0xff, 0x29]), false)).toEqual({ problem: expected });
  });
});

describe("the BOM reader", () => {
  it("picks the separator of the header line and counts references", () => {
    const read = bom('Reference;Value;Qty\n"R1, R2";10k;\nR3 R4;1k;3\n;;\nC1;100n;\n');
    expect(read.parts.map((p) => [p.ref, p.quantity])).toEqual([["R1, R2", 2], ["R3 R4", 3], ["C1", 1]]);
    expect(read.warnings).toEqual(["Reference count differs from the quantity in BOM row 3."]);
  });

  it.each([
    ["a tie goes to the earlier separator", "MPN;Value,Other\nM1;10k,z\n", "", "M1"],
    ["the most frequent wins", "Value,MPN,Other;X\n10k,M1,z;w\n", "10k", "M1"],
    ["quoted parts do not count", '"MPN;;",Value\nM1,10k\n', "10k", "M1"],
    ["one column uses tab", "Value\n10k, 5%\n", "10k, 5%", ""],
  ])("separator: %s", (_case, source, value, mpn) => {
    const [part] = bom(source).parts;
    expect([part.value, part.mpn]).toEqual([value, mpn]);
  });

  it("reads quoted fields with separators, line breaks and doubled quotes", () => {
    const read = bom('Designator,Comment,Manufacturer Part Number\r\n"J1","Header ""2"", 2.54\nmm",X-1\r\n');
    expect(read.parts).toEqual([{ ref: "J1", value: 'Header "2", 2.54\nmm', footprint: "", maker: "", mpn: "X-1", datasheet: "", model: "", dnp: false, quantity: 1 }]);
  });

  it.each([
    ["Ref,Qty\nR1,1e3\n", "Check the quantity in BOM row 2."],
    ["Ref,Qty\nR1,-1\n", "Check the quantity in BOM row 2."],
    ["Ref,Qty\nR1,10000001\n", "Check the quantity in BOM row 2."],
    ["Ref,Qty\nR1,1\nR2,0\n", "Zero quantity for a fitted part in BOM row 3."],
    ['Ref,Value\nR1,"open\n', "Unfinished CSV field."],
    ["Notes,Whatever\nx,y\n", "No BOM rows found. Include Reference, Value or MPN columns."],
  ])("refuses %j", (source, error) => {
    expect(problem(source, true)).toBe(error);
  });

  it("keeps DNP rows of quantity 0 and takes 10,000,000", () => {
    const read = bom("Ref,Qty,DNP,Populate\nR1,0,x,\nR2,10000000,,\nR3,1,,no\n");
    expect(read.parts.map((p) => [p.ref, p.quantity, p.dnp])).toEqual([["R1", 0, true], ["R2", 10_000_000, false], ["R3", 1, true]]);
  });

  it("holds the size, field and row limits at their edges", () => {
    const fields = (n: number) => "Ref" + ",x".repeat(n - 1) + "\nR1\n";
    expect(problem(fields(256), true)).toBeUndefined();
    expect(problem(fields(257), true)).toBe("BOM exceeds the row or column limit.");
    const rows = (n: number) => "Ref\n" + "R1\n".repeat(n);
    expect(problem(rows(50_000), true)).toBeUndefined();
    expect(problem(rows(50_001), true)).toBe("BOM exceeds the row or column limit.");
    const sized = (n: number) => "Ref\nR1\n" + " ".repeat(n - 7);
    expect(problem(sized(8_000_000), true)).toBeUndefined();
    expect(problem(sized(8_000_001), true)).toBe("BOM too large.");
  });

  it("reads a table with a megabyte-long column name and long fields in well under a second", () => {
    const source = `Ref,${"N".repeat(1_000_000)},Value\n` + `R1,x,${" ".repeat(2000)}10k\n`.repeat(2000);
    const started = performance.now();
    const read = bom(source);
    expect(performance.now() - started).toBeLessThan(1000);
    expect(read.parts).toHaveLength(2000);
    expect(read.parts[0].value).toBe("10k");
  });
});
