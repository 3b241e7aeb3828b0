// Test support: the interface's file readers as the mutation runs call them, each through the
// entry its callers use, with the texts that are its own. A read either succeeds or ends in one
// of those texts; anything else (a thrown error, another text) is a fault of the reader.
//
//   TARGETS[name] → {profile, run(bytes) → Outcome, own(problem) → boolean}
//   Outcome: {read: true} | {problem: text}

import { indexDesign } from "../index/designIndex";
import { countRouting, readSexpr, SEXPR_ERRORS } from "../index/sexpr";
import { readBoard } from "../viewer/board";
import { readExcellon } from "../viewer/excellon";
import { readGerber } from "../viewer/gerber";
import { readSchematic } from "../viewer/schematic";
import { readZip } from "../viewer/zip";
import type { Profile } from "./mutate";

export type Outcome = { read: true } | { problem: string };
export type Target = {
  profile: Profile;
  run(bytes: Uint8Array): Outcome | Promise<Outcome>;
  own(problem: string): boolean;
};

/** What the UTF-8 decoder says of bytes it refuses (the index reports it as it is). */
const DECODER_TEXT = (() => {
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(new Uint8Array([0xff]));
  } catch (error) {
    return (error as Error).message;
  }
  return "";
})();

// The viewer decodes fabrication files leniently, and the tree readers get what readSexpr made
// of any text; the decoder's refusal of boards and schematics is the index target's business.
const lenient = new TextDecoder();
const text = (bytes: Uint8Array) => lenient.decode(bytes);

const SEXPR_TEXTS = new Set<string>(Object.values(SEXPR_ERRORS));
const NOT_KICAD = "Expected a KiCad board, schematic or S-expression netlist.";
const BOM_TEXTS = [
  /^BOM too large\.$/,
  /^BOM exceeds the row or column limit\.$/,
  /^Unfinished CSV field\.$/,
  /^Check the quantity in BOM row \d+\.$/,
  /^Zero quantity for a fitted part in BOM row \d+\.$/,
  /^No BOM rows found\. Include Reference, Value or MPN columns\.$/,
];
const ZIP_TEXTS = [
  /^This ZIP archive is damaged\.$/,
  /^This file is not a ZIP archive\.$/,
  /^ZIP64 archives are not supported\. Repack the files in a plain ZIP archive\.$/,
  /^This ZIP archive has too many files\.$/,
  /^This ZIP archive is encrypted\.$/,
  /^This ZIP archive unpacks to more than 512 MiB\.$/,
  /^.* is packed with a method this viewer does not read\.$/s,
];

const SEXPR_PROFILE: Profile = {
  nest: [
    ["(", ")"],
    ["(a ", ")"],
    ['(pts (xy 0 0) "', '")'],
  ],
  words: [
    "(",
    ")",
    '"',
    "\\",
    "#",
    "; comment\n",
    '(net 1 "GND")',
    '(net "GND")',
    "(net 4294967296)",
    '(footprint "L:F" (layer "B.Cu") (at 1e308 -1e308 1e308) (property "Reference" "R1" (at 0 0) (layer "F.SilkS")) (pad "1" smd custom (at 0 0 90) (size 1 1) (layers "*.Cu" "F&B.Mask") (primitives (gr_poly (pts (xy 0 0) (xy 1 1) (arc (start 0 0) (mid 1 1) (end 2 0)))) (gr_circle (center 0 0) (end 0 0)))))',
    '(pad "2" thru_hole trapezoid (at 0 0) (size 1 1) (rect_delta 5 -5) (drill oval 1 0 (offset 1e308 0)) (layers "*.Cu"))',
    '(zone (net "N") (filled_polygon (layer "F.Cu") (pts (xy 0 0) (xy 1 0) (xy 1 1))) (keepout (tracks not_allowed)) (polygon (pts (xy 0 0) (xy 1 0) (xy 0 1))))',
    '(via (at 0 0) (size 0.6) (drill 0.3) (layers "F.Cu" "In99.Cu") (net 1))',
    '(gr_arc (start 0 0) (end 1 0) (angle 1e308) (layer "Edge.Cuts"))',
    '(gr_curve (pts (xy 0 0) (xy 1 1) (xy 2 2) (xy 3 3)) (layer "F.SilkS"))',
    '(lib_symbols (symbol "L:X" (power) (pin_names (offset 0) hide) (symbol "X_99999999999_0" (pin input line (at 0 0 90) (length 1) (name "A") (number "1")))))',
    '(symbol (lib_id "L:X") (at 0 0 90) (mirror x) (unit 99999999999) (instances (project "p" (path "/" (reference "U1")))))',
    "(wire (pts (xy 0 0) (xy 1 0) (xy 1 1)))",
    "(junction (at 0 0) (diameter 0))",
    '(label "N" (at 0 0 0))',
    '(sheet (at 0 0) (size 1 1) (property "Sheetname" "a") (property "Sheetfile" "b.kicad_sch") (pin "P" input (at 0 0 180)))',
    '(components (comp (ref "R1") (fields (field (name "MPN") "X"))))',
    '(nets (net (code "1") (name "N") (node (ref "R1") (pin "1"))))',
  ],
};

const GERBER_PROFILE: Profile = {
  nest: [
    ["(", ")"],
    ["-", ""],
    ["$1=(", ")*"],
  ],
  words: [
    "%SRX1000Y1000I0.1J0.1*%",
    "%SR*%",
    "%LPC*%",
    "%LPD*%",
    "G74*",
    "G75*",
    "G02*",
    "G03*",
    "G36*",
    "G37*",
    "G91*",
    "G70*",
    "%FSTIX66Y66*%",
    "%MOIN*%",
    "%ADD99P,1X12X0*%",
    "%ADD98O,1X2X0.5*%",
    "%AMM*1,1,$1,0,0*4,1,3,0,0,1,0,1,1,0,0,0*5,1,8,0,0,1,0*6,0,0,1,0.1,0.1,3,0.05,1,0*7,0,0,1,0.5,0.1,0*21,1,1,1,0,0,0*22,1,1,1,0,0,0*$2=$1x2/0*%",
    "%ADD97M,1X2*%",
    "D97*",
    "D99*",
    "X0Y0D02*",
    "X1000000Y1000000D03*",
    "X0Y0I1000000J0D01*",
    "%TO.N,x*%",
    "%TD*%",
    "%AB*%",
    "%IPNEG*%",
    "M02*",
    "%",
    "*",
  ],
};

const EXCELLON_PROFILE: Profile = {
  nest: [],
  words: [
    "M48\n",
    "%\n",
    "METRIC,LZ\n",
    "INCH,TZ\n",
    "METRIC,LZ,000.000\n",
    "; FORMAT={3:3/ absolute / metric / suppress trailing zeros}\n",
    "; #@! TA.AperFunction,NonPlated,NPTH,ComponentDrill\n",
    "T1C0.8\n",
    "T99\n",
    "G85",
    "G00X1Y1\nM15\nG01X2Y2\nM16\n",
    "G91\n",
    "M72\n",
    "X1Y1\n",
    "X100Y-100G85X200Y-100\n",
    "M30\n",
  ],
};

const CSV_PROFILE: Profile = {
  nest: [['"', '"']],
  words: ['"', ",", ";", "\t", "\r\n", "\n", '"Qty"', '"R1,R2"', '"0"', '"DNP"', '"Populate"', '"no"', '"~"'],
};

// Local header, central directory entry, end of directory, ZIP64 end of directory.
const ZIP_PROFILE: Profile = {
  nest: [],
  words: ["PK\u0003\u0004", "PK\u0001\u0002", "PK\u0005\u0006", "PK\u0006\u0006"],
  anchors: [
    [0x50, 0x4b, 0x03, 0x04],
    [0x50, 0x4b, 0x01, 0x02],
    [0x50, 0x4b, 0x05, 0x06],
  ],
};

const fromRead = (read: { ok: true } | { ok: false; error: string }): Outcome => (read.ok ? { read: true } : { problem: read.error });
const fromAnswer = (answer: { doc: unknown } | { problem: string }): Outcome => ("problem" in answer ? { problem: answer.problem } : { read: true });

export const TARGETS = {
  /** The S-expression reader with the routing counts of the comparison view. */
  sexpr: { profile: SEXPR_PROFILE, run: (bytes) => fromRead(countRouting(text(bytes))), own: (p) => SEXPR_TEXTS.has(p) },
  /** The index worker's answer on boards, schematics and netlists. */
  index: { profile: SEXPR_PROFILE, run: (bytes) => fromAnswer(indexDesign(bytes, false)), own: (p) => SEXPR_TEXTS.has(p) || p === NOT_KICAD || p === DECODER_TEXT },
  /** The viewer's board reader, after the S-expression reader. */
  board: {
    profile: SEXPR_PROFILE,
    run: (bytes) => {
      const root = readSexpr(text(bytes));
      if (!root.ok) return { problem: root.error };
      if (root.value[0] !== "kicad_pcb") return { problem: "This file is not a KiCad board." };
      readBoard(root.value);
      return { read: true };
    },
    own: (p) => SEXPR_TEXTS.has(p) || p === "This file is not a KiCad board.",
  },
  /** The viewer's schematic reader, after the S-expression reader. */
  schematic: {
    profile: SEXPR_PROFILE,
    run: (bytes) => {
      const root = readSexpr(text(bytes));
      if (!root.ok) return { problem: root.error };
      if (root.value[0] !== "kicad_sch") return { problem: "This file is not a KiCad schematic." };
      readSchematic(root.value, "sheet.kicad_sch");
      return { read: true };
    },
    own: (p) => SEXPR_TEXTS.has(p) || p === "This file is not a KiCad schematic.",
  },
  /** Gerber layers: what cannot be read becomes warnings, never a failure. */
  gerber: { profile: GERBER_PROFILE, run: (bytes) => (readGerber(text(bytes)), { read: true }), own: () => false },
  /** Drill files: as Gerber. */
  excellon: { profile: EXCELLON_PROFILE, run: (bytes) => (readExcellon(text(bytes)), { read: true }), own: () => false },
  /** The index worker's answer on a BOM table. */
  bom: { profile: CSV_PROFILE, run: (bytes) => fromAnswer(indexDesign(bytes, true)), own: (p) => p === DECODER_TEXT || BOM_TEXTS.some((r) => r.test(p)) },
  /** ZIP archives of fabrication files; a refusal is an Error with one of the archive texts. */
  zip: {
    profile: ZIP_PROFILE,
    run: async (bytes) => {
      try {
        await readZip(bytes);
        return { read: true };
      } catch (error) {
        // Anything but an Error with a message is not the reader's own refusal.
        if (!(error instanceof Error) || error.constructor !== Error) throw error;
        return { problem: error.message };
      }
    },
    own: (p) => ZIP_TEXTS.some((r) => r.test(p)),
  },
} satisfies Record<string, Target>;

export type ReaderName = keyof typeof TARGETS;
export const READERS = Object.keys(TARGETS) as ReaderName[];
