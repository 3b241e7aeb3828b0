// A KiCad schematic sheet (.kicad_sch) read into what the viewer draws and selects: placed
// symbols with their library graphics and pins, wires, buses, bus entries, junctions, no-connect
// marks, labels of every kind, notes, sheets with their pins, and the nets the wires make.
//
//   readSchematic(root, file) → Sheet   (root: the read `kicad_sch` list)

import { child, children, hasWord, num, text, type SList } from "../index/sexpr";
import type { Pt } from "./geometry";

/** Library coordinates (Y up) to sheet coordinates: the 2×2 part and the move. */
export type Matrix = [number, number, number, number, number, number];

export type TextItem = { text: string; at: Pt; angle: number; size: number; justify: string[]; hidden: boolean };

export type LibUnit = { unit: number; style: number; items: SList[] };
export type LibSymbol = {
  name: string;
  power: boolean;
  pinNumbersHidden: boolean;
  pinNamesHidden: boolean;
  pinNameOffset: number;
  units: LibUnit[];
};

export type PlacedSymbol = {
  id: string;
  ref: string;
  value: string;
  lib: LibSymbol | undefined;
  libKey: string;
  at: Pt;
  angle: number;
  mirror: "" | "x" | "y";
  unit: number;
  style: number;
  dnp: boolean;
  matrix: Matrix;
  fields: (TextItem & { name: string })[];
  pins: { number: string; name: string; at: Pt }[];
};

export type Label = { kind: "label" | "global_label" | "hierarchical_label" | "directive_label" | "netclass_flag"; text: string; at: Pt; angle: number; size: number; shape: string; justify: string[] };

export type SheetBox = { id: string; uuid: string; at: Pt; size: Pt; name: string; file: string; pins: { name: string; at: Pt; angle: number; shape: string }[]; fields: TextItem[] };

export type Sheet = {
  file: string;
  /** The file's own UUID: the root of every instance path through it. */
  uuid: string;
  /** The instance drawn: "/<root uuid>/<sheet uuid>…", or empty for the symbols' own fields. */
  path: string;
  symbols: PlacedSymbol[];
  wires: Pt[][];
  buses: Pt[][];
  busEntries: [Pt, Pt][];
  junctions: { at: Pt; diameter: number }[];
  noConnects: Pt[];
  labels: Label[];
  notes: TextItem[];
  graphics: SList[];
  sheets: SheetBox[];
  /** Net name → the wire segments, pins and labels on it (keys into `members`). */
  nets: Map<string, Set<string>>;
  /** Each connected wire group's name, by its segment key "w<i>" and pin key "p<symbol>:<pin>". */
  netOf: Map<string, string>;
};

function point(list: SList | undefined): Pt {
  return [num(list, 1), num(list, 2)];
}

function words(list: SList | undefined): string[] {
  return list ? (list.slice(1).filter((x) => typeof x === "string") as string[]) : [];
}

function hiddenFlag(item: SList): boolean {
  const own = child(item, "hide");
  if (own) return text(own, 1) !== "no";
  const effects = child(item, "effects");
  const inner = effects ? child(effects, "hide") : undefined;
  return inner ? text(inner, 1) !== "no" : hasWord(effects, "hide");
}

export function textItem(item: SList, value: string): TextItem {
  const at = child(item, "at");
  const effects = child(item, "effects");
  const size = child(child(effects ?? [], "font") ?? [], "size");
  return { text: value, at: point(at), angle: num(at, 3, 0), size: num(size, 1, 1.27), justify: words(child(effects ?? [], "justify")), hidden: hiddenFlag(item) };
}

/** Rotate (Y up, counter-clockwise), mirror, then flip Y onto the sheet. */
export function symbolMatrix(at: Pt, angle: number, mirror: "" | "x" | "y"): Matrix {
  const r = (angle * Math.PI) / 180;
  const c = Math.round(Math.cos(r) * 1e9) / 1e9;
  const s = Math.round(Math.sin(r) * 1e9) / 1e9;
  // [x'; y'] = R [x; y]
  let a = c;
  let b = -s;
  let d = s;
  let e = c;
  if (mirror === "x") {
    d = -d;
    e = -e;
  } else if (mirror === "y") {
    a = -a;
    b = -b;
  }
  // Sheet y is minus the turned y.
  return [a, b, -d, -e, at[0], at[1]];
}

export function apply(m: Matrix, [x, y]: Pt): Pt {
  return [m[4] + m[0] * x + m[1] * y, m[5] + m[2] * x + m[3] * y];
}

function readLib(item: SList): LibSymbol {
  const name = text(item, 1);
  const units: LibUnit[] = [];
  const own: SList[] = [];
  for (let i = 2; i < item.length; i++) {
    const sub = item[i];
    if (typeof sub === "string") continue;
    if (sub[0] === "symbol") {
      const m = /_(\d+)_(\d+)$/.exec(text(sub, 1));
      if (m) units.push({ unit: Number(m[1]), style: Number(m[2]), items: sub.slice(2).filter((x): x is SList => typeof x !== "string") });
    } else if (["polyline", "rectangle", "circle", "arc", "bezier", "text", "pin", "text_box"].includes(String(sub[0]))) own.push(sub);
  }
  if (own.length) units.push({ unit: 0, style: 0, items: own });
  const pinNames = child(item, "pin_names");
  const pinNumbers = child(item, "pin_numbers");
  return {
    name,
    power: Boolean(child(item, "power")),
    pinNumbersHidden: pinNumbers ? hiddenFlag(pinNumbers) || hasWord(pinNumbers, "hide") : false,
    pinNamesHidden: pinNames ? hiddenFlag(pinNames) || hasWord(pinNames, "hide") : false,
    pinNameOffset: num(child(pinNames ?? [], "offset"), 1, 0.508),
    units,
  };
}

/** Units drawn for a placed unit and body style: those of unit 0 or u, style 0 or s. */
export function unitItems(lib: LibSymbol | undefined, unit: number, style: number): SList[] {
  if (!lib) return [];
  return lib.units.filter((u) => (u.unit === 0 || u.unit === unit) && (u.style === 0 || u.style === style)).flatMap((u) => u.items);
}

/** The path of one sheet instance below another: "/root", then "/root/sheet", … */
export function instancePath(parent: string, uuid: string): string {
  return `${parent === "/" ? "" : parent}/${uuid}`;
}

/** What a symbol holds for one instance of its sheet (a sheet file used twice numbers its
 * parts apart: R201 in one copy, R301 in the other): the entry of its `instances` whose path is
 * the instance's, else its only entry; nothing when neither exists, and the symbol's own
 * properties stand. */
function instanceOf(symbol: SList, path: string): SList | undefined {
  const paths = children(child(symbol, "instances") ?? [], "project").flatMap((p) => children(p, "path"));
  return (path ? paths.find((entry) => text(entry, 1) === path) : undefined) ?? (paths.length === 1 ? paths[0] : undefined);
}

/** A property's text in an instance: its reference, value and footprint come from the
 * instance's entry when it holds them. */
const INSTANCE_FIELDS: Readonly<Record<string, string>> = { Reference: "reference", Value: "value", Footprint: "footprint" };

function fieldText(property: SList, instance: SList | undefined): string {
  const own = INSTANCE_FIELDS[text(property, 1)];
  return (own && instance ? text(child(instance, own), 1) : "") || text(property, 2);
}

const key = ([x, y]: Pt) => `${Math.round(x * 1000)},${Math.round(y * 1000)}`;

class Union {
  private parent = new Map<string, string>();
  find(a: string): string {
    let root = a;
    while (this.parent.has(root) && this.parent.get(root) !== root) root = this.parent.get(root)!;
    // Every member on the way now points at the root, so that long chains are walked once.
    for (let x = a; x !== root; ) {
      const next = this.parent.get(x)!;
      this.parent.set(x, root);
      x = next;
    }
    return root;
  }
  join(a: string, b: string) {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra !== rb) this.parent.set(ra, rb);
  }
}

const onSegment = (p: Pt, a: Pt, b: Pt) => {
  const cross = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
  if (Math.abs(cross) > 1e-3) return false;
  return p[0] >= Math.min(a[0], b[0]) - 1e-3 && p[0] <= Math.max(a[0], b[0]) + 1e-3 && p[1] >= Math.min(a[1], b[1]) - 1e-3 && p[1] <= Math.max(a[1], b[1]) + 1e-3;
};

/** Reads one sheet file as instance `path` shows it (see `instancePath`); without a path each
 * symbol shows its only instance or its own properties. */
export function readSchematic(root: SList, file: string, path = ""): Sheet {
  const libs = new Map<string, LibSymbol>();
  for (const item of children(child(root, "lib_symbols") ?? [], "symbol")) libs.set(text(item, 1), readLib(item));

  const sheet: Sheet = { file, uuid: text(child(root, "uuid"), 1), path, symbols: [], wires: [], buses: [], busEntries: [], junctions: [], noConnects: [], labels: [], notes: [], graphics: [], sheets: [], nets: new Map(), netOf: new Map() };
  let index = 0;
  for (const item of children(root, "symbol")) {
    const libKey = text(child(item, "lib_name"), 1) || text(child(item, "lib_id"), 1);
    const lib = libs.get(libKey);
    const at = child(item, "at");
    const mirror = (text(child(item, "mirror"), 1) as "" | "x" | "y") || "";
    const angle = num(at, 3, 0);
    const instance = instanceOf(item, path);
    const reference = children(item, "property").find((property) => text(property, 1) === "Reference");
    const placed: PlacedSymbol = {
      id: `sym${index++}`,
      ref: text(child(instance ?? [], "reference"), 1) || text(reference, 2),
      value: "",
      lib,
      libKey,
      at: point(at),
      angle,
      mirror,
      unit: num(child(instance ?? [], "unit"), 1, num(child(item, "unit"), 1, 1)),
      style: num(child(item, "body_style"), 1, num(child(item, "convert"), 1, 1)),
      dnp: text(child(item, "dnp"), 1) === "yes",
      matrix: symbolMatrix(point(at), angle, mirror),
      fields: [],
      pins: [],
    };
    for (const property of children(item, "property")) {
      const name = text(property, 1);
      const value = fieldText(property, instance);
      if (name === "Value") placed.value = value;
      placed.fields.push({ ...textItem(property, value), name });
    }
    for (const pin of unitItems(lib, placed.unit, placed.style).filter((i) => i[0] === "pin")) {
      placed.pins.push({ number: text(child(pin, "number"), 1), name: text(child(pin, "name"), 1), at: apply(placed.matrix, point(child(pin, "at"))) });
    }
    sheet.symbols.push(placed);
  }
  for (const wire of children(root, "wire")) sheet.wires.push(children(child(wire, "pts") ?? [], "xy").map(point));
  for (const bus of children(root, "bus")) sheet.buses.push(children(child(bus, "pts") ?? [], "xy").map(point));
  for (const entry of children(root, "bus_entry")) {
    const at = point(child(entry, "at"));
    const size = point(child(entry, "size"));
    sheet.busEntries.push([at, [at[0] + size[0], at[1] + size[1]]]);
  }
  for (const j of children(root, "junction")) sheet.junctions.push({ at: point(child(j, "at")), diameter: num(child(j, "diameter"), 1, 0) || 0.9144 });
  for (const nc of children(root, "no_connect")) sheet.noConnects.push(point(child(nc, "at")));
  for (const kind of ["label", "global_label", "hierarchical_label", "directive_label", "netclass_flag"] as const) {
    for (const label of children(root, kind)) {
      const item = textItem(label, text(label, 1));
      sheet.labels.push({ kind, text: item.text, at: item.at, angle: item.angle, size: item.size, shape: text(child(label, "shape"), 1), justify: item.justify });
    }
  }
  for (const note of children(root, "text")) sheet.notes.push(textItem(note, text(note, 1)));
  for (const kind of ["polyline", "rectangle", "circle", "arc", "bezier", "text_box"]) sheet.graphics.push(...children(root, kind));
  let sheetIndex = 0;
  for (const box of children(root, "sheet")) {
    const props = new Map(children(box, "property").map((p) => [text(p, 1), p] as const));
    const name = text(props.get("Sheetname") ?? props.get("Sheet name"), 2);
    const sheetFile = text(props.get("Sheetfile") ?? props.get("Sheet file"), 2);
    sheet.sheets.push({
      id: `sheet${sheetIndex++}`,
      uuid: text(child(box, "uuid"), 1),
      at: point(child(box, "at")),
      size: point(child(box, "size")),
      name,
      file: sheetFile,
      pins: children(box, "pin").map((pin) => ({ name: text(pin, 1), shape: text(pin, 2), at: point(child(pin, "at")), angle: num(child(pin, "at"), 3, 0) })),
      fields: [...props.values()].map((p) => textItem(p, text(p, 2))),
    });
  }
  connect(sheet);
  return sheet;
}

/** Nets of the sheet: wires meet end to end, at junctions and on pins; labels and power
 * symbols name them. */
function connect(sheet: Sheet): void {
  const u = new Union();
  // What meets at each point, each member once however often it is added there.
  const ends = new Map<string, Set<string>>();
  const at = (p: Pt, member: string) => {
    const k = key(p);
    (ends.get(k) ?? ends.set(k, new Set()).get(k)!).add(member);
  };
  sheet.wires.forEach((pts, i) => {
    for (let s = 0; s + 1 < pts.length; s++) {
      const member = `w${i}:${s}`;
      u.join(member, member);
      at(pts[s], member);
      at(pts[s + 1], member);
    }
  });
  // A junction joins every wire passing through it, ends or not, and a label sitting on a
  // wire's middle names that wire too: each point is tried against the wires once, however
  // many junctions and labels stand on it.
  const tried = new Set<string>();
  const onWires = (p: Pt) => {
    const k = key(p);
    if (tried.has(k)) return;
    tried.add(k);
    sheet.wires.forEach((pts, i) => {
      for (let s = 0; s + 1 < pts.length; s++) if (onSegment(p, pts[s], pts[s + 1])) at(p, `w${i}:${s}`);
    });
  };
  for (const j of sheet.junctions) onWires(j.at);
  const names = new Map<string, string[]>();
  const named = (member: string, name: string) => (names.get(member) ?? names.set(member, []).get(member)!).push(name);
  for (const symbol of sheet.symbols) {
    for (const pin of symbol.pins) {
      const member = `p${symbol.id}:${pin.number}`;
      u.join(member, member);
      at(pin.at, member);
      if (symbol.lib?.power) named(member, symbol.value);
    }
  }
  sheet.labels.forEach((label, i) => {
    const member = `l${i}`;
    u.join(member, member);
    at(label.at, member);
    onWires(label.at);
    named(member, label.text);
  });
  for (const members of ends.values()) {
    const [first, ...rest] = members;
    for (const member of rest) u.join(first, member);
  }
  // Same-named labels and power symbols are one net.
  const byName = new Map<string, string>();
  for (const [member, list] of names)
    for (const name of list) {
      const first = byName.get(name);
      if (first) u.join(first, member);
      else byName.set(name, member);
    }
  const groups = new Map<string, string[]>();
  const grouped = new Set<string>();
  for (const member of [...[...ends.values()].flatMap((set) => [...set]), ...names.keys()]) {
    if (grouped.has(member)) continue;
    grouped.add(member);
    const root = u.find(member);
    (groups.get(root) ?? groups.set(root, []).get(root)!).push(member);
  }
  for (const members of groups.values()) {
    const name = members.flatMap((m) => names.get(m) ?? []).sort()[0];
    if (!name) continue;
    const set = sheet.nets.get(name) ?? sheet.nets.set(name, new Set()).get(name)!;
    for (const m of members) {
      set.add(m.replace(/:\d+$/, (tail) => (m.startsWith("w") ? "" : tail)));
      sheet.netOf.set(m.startsWith("w") ? m.replace(/:\d+$/, "") : m, name);
    }
  }
}
