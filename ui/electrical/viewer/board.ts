// A KiCad board (.kicad_pcb, KiCad 6 to 10, and the older `module` footprints) read into what
// the viewer draws: layers, footprints with their pads and graphics, tracks, arcs, vias, zone
// fills, board graphics and text, the outline, and each footprint's 3D models.
//
//   readBoard(root) → Board   (root: the read `kicad_pcb` list)

import { child, children, hasWord, num, text, type SList } from "../index/sexpr";
import {
  arcFromCentre,
  arcPoints,
  circlePoints,
  oval,
  place,
  rotate,
  roundRect,
  type Place,
  type Pt,
  type Shape,
} from "./geometry";

export type LayerInfo = { name: string; label: string; ordinal: number; copper: boolean };

export type BoardText = {
  layer: string;
  text: string;
  at: Pt;
  angle: number;
  size: number;
  justify: string[];
  mirror: boolean;
};

/** Something drawn on one layer; `owner` is its footprint's id, `ref` its reference, `net` its net. */
export type Item = { layer: string; shape: Shape; kind: ItemKind; owner?: string; ref?: string; pad?: string; net?: string; fill?: boolean };
export type ItemKind = "pad" | "track" | "via" | "zone" | "graphic" | "hole";

export type Model = { path: string; offset: [number, number, number]; scale: [number, number, number]; rotate: [number, number, number]; hidden: boolean };

export type Footprint = {
  id: string;
  ref: string;
  value: string;
  at: Pt;
  angle: number;
  bottom: boolean;
  models: Model[];
  pads: number;
};

export type Board = {
  layers: LayerInfo[];
  items: Item[];
  texts: (BoardText & { ref?: string; owner?: string })[];
  footprints: Footprint[];
  nets: Set<string>;
  thickness: number;
  /** The outline's parts, on Edge.Cuts. */
  edges: Shape[];
};

const DEFAULT_LAYERS: [number, string][] = [
  [0, "F.Cu"], [2, "B.Cu"], [1, "F.Mask"], [3, "B.Mask"], [5, "F.SilkS"], [7, "B.SilkS"], [13, "F.Paste"], [15, "B.Paste"],
  [9, "F.Adhes"], [11, "B.Adhes"], [25, "Edge.Cuts"], [31, "F.CrtYd"], [29, "B.CrtYd"], [35, "F.Fab"], [33, "B.Fab"],
];

const isCopper = (name: string) => name.endsWith(".Cu");

function point(list: SList | undefined): Pt {
  return [num(list, 1), num(list, 2)];
}

function xyz(list: SList | undefined, fallback: number): [number, number, number] {
  const inner = child(list ?? [], "xyz");
  return [num(inner, 1, fallback), num(inner, 2, fallback), num(inner, 3, fallback)];
}

/** `(pts (xy …) (arc (start)(mid)(end)) …)` as points. */
export function points(pts: SList | undefined): Pt[] {
  const out: Pt[] = [];
  if (!pts) return out;
  for (let i = 1; i < pts.length; i++) {
    const item = pts[i];
    if (typeof item === "string") continue;
    if (item[0] === "xy") out.push(point(item));
    else if (item[0] === "arc") out.push(...arcPoints(point(child(item, "start")), point(child(item, "mid")), point(child(item, "end"))));
  }
  return out;
}

function strokeWidth(item: SList): number {
  return num(child(child(item, "stroke") ?? [], "width"), 1, num(child(item, "width"), 1, 0));
}

function filled(item: SList): boolean {
  const fill = child(item, "fill");
  if (!fill) return false;
  const value = text(fill, 1);
  // (fill yes) on boards; (fill (type …)) in older files.
  return value === "yes" || value === "solid" || text(child(fill, "type"), 1) === "solid";
}

/** Graphic items (fp_* / gr_*) as shapes in local coordinates, then placed. */
function graphicShapes(item: SList, kind: string, where: Place): { shape: Shape; fill: boolean }[] {
  const w = strokeWidth(item);
  const fill = filled(item);
  const p = (list: SList | undefined) => place(point(list), where);
  switch (kind) {
    case "line":
      return [{ shape: { t: "line", a: p(child(item, "start")), b: p(child(item, "end")), w }, fill: false }];
    case "arc": {
      const mid = child(item, "mid");
      if (mid) return [{ shape: { t: "arc", a: p(child(item, "start")), m: p(mid), b: p(child(item, "end")), w }, fill: false }];
      // Older files: (start centre) (end first point) (angle sweep).
      const [a, m, b] = arcFromCentre(point(child(item, "start")), point(child(item, "end")), num(child(item, "angle"), 1, 0));
      return [{ shape: { t: "arc", a: place(a, where), m: place(m, where), b: place(b, where), w }, fill: false }];
    }
    case "circle": {
      const c = p(child(item, "center"));
      const e = p(child(item, "end"));
      const r = Math.hypot(e[0] - c[0], e[1] - c[1]);
      return [{ shape: fill ? { t: "circle", c, r: r + w / 2 } : { t: "ring", c, r, w }, fill }];
    }
    case "rect": {
      const [x1, y1] = point(child(item, "start"));
      const [x2, y2] = point(child(item, "end"));
      const pts = ([[x1, y1], [x2, y1], [x2, y2], [x1, y2]] as Pt[]).map((q) => place(q, where));
      return [{ shape: fill ? { t: "poly", pts } : { t: "polyline", pts: [...pts, pts[0]], w }, fill }];
    }
    case "poly": {
      const pts = points(child(item, "pts")).map((q) => place(q, where));
      if (pts.length < 2) return [];
      const out: { shape: Shape; fill: boolean }[] = [];
      if (fill) out.push({ shape: { t: "poly", pts }, fill: true });
      if (w > 0 || !fill) out.push({ shape: { t: "polyline", pts: [...pts, pts[0]], w }, fill: false });
      return out;
    }
    case "curve": {
      const pts = points(child(item, "pts")).map((q) => place(q, where));
      if (pts.length !== 4) return [];
      return [{ shape: { t: "polyline", pts: bezier(pts as [Pt, Pt, Pt, Pt]), w }, fill: false }];
    }
  }
  return [];
}

export function bezier([p0, p1, p2, p3]: [Pt, Pt, Pt, Pt], n = 16): Pt[] {
  const out: Pt[] = [];
  for (let i = 0; i <= n; i++) {
    const t = i / n;
    const u = 1 - t;
    out.push([
      u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
      u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1],
    ]);
  }
  return out;
}

/** The pad's copper outline about its centre, before the pad's own turn. */
function padOutline(pad: SList, shape: string, w: number, h: number): Shape[] {
  switch (shape) {
    case "circle":
      return [{ t: "circle", c: [0, 0], r: w / 2 }];
    case "rect":
      return [{ t: "poly", pts: roundRect(w, h, 0) }];
    case "oval":
      return [{ t: "poly", pts: oval(w, h) }];
    case "roundrect": {
      const r = num(child(pad, "roundrect_rratio"), 1, 0.25) * Math.min(w, h);
      const chamfer = child(pad, "chamfer");
      const c = chamfer ? num(child(pad, "chamfer_ratio"), 1, 0) * Math.min(w, h) : 0;
      const corners = chamfer ? chamfer.slice(1).filter((x): x is string => typeof x === "string") : [];
      return [{ t: "poly", pts: roundRect(w, h, r, corners, c) }];
    }
    case "trapezoid": {
      const delta = child(pad, "rect_delta");
      const dx = num(delta, 1) / 2;
      const dy = num(delta, 2) / 2;
      // A positive x delta makes the left end taller than the right, a positive y delta the
      // bottom wider than the top (as kicad-cli plots them).
      return [
        {
          t: "poly",
          pts: [
            [-w / 2 + dy, -h / 2 - dx],
            [w / 2 - dy, -h / 2 + dx],
            [w / 2 + dy, h / 2 - dx],
            [-w / 2 - dy, h / 2 + dx],
          ],
        },
      ];
    }
    case "custom": {
      const anchor = text(child(child(pad, "options") ?? [], "anchor"), 1);
      const out: Shape[] = anchor === "rect" ? [{ t: "poly", pts: roundRect(w, h, 0) }] : [{ t: "circle", c: [0, 0], r: w / 2 }];
      const primitives = child(pad, "primitives");
      for (const primitive of primitives ? (primitives.slice(1) as SList[]) : []) {
        if (typeof primitive === "string") continue;
        const kind = String(primitive[0]).replace(/^gr_/, "");
        for (const { shape, fill } of graphicShapes(primitive, kind, { at: [0, 0], angle: 0 })) {
          // A primitive drawn without width is copper area, filled or not.
          if (shape.t === "polyline" && (kind === "poly" || kind === "rect") && !fill && shape.w === 0) out.push({ t: "poly", pts: shape.pts.slice(0, -1) });
          else if (shape.t === "ring" && shape.w === 0) out.push({ t: "circle", c: shape.c, r: shape.r });
          else out.push(shape);
        }
      }
      return out;
    }
  }
  return [{ t: "circle", c: [0, 0], r: Math.min(w, h) / 2 }];
}

function turnShape(shape: Shape, deg: number, at: Pt): Shape {
  const m = (p: Pt): Pt => {
    const [x, y] = rotate(p, deg);
    return [at[0] + x, at[1] + y];
  };
  switch (shape.t) {
    case "circle":
      return { t: "circle", c: m(shape.c), r: shape.r };
    case "ring":
      return { t: "ring", c: m(shape.c), r: shape.r, w: shape.w };
    case "poly":
      return { t: "poly", pts: shape.pts.map(m), holes: shape.holes?.map((h) => h.map(m)) };
    case "line":
      return { t: "line", a: m(shape.a), b: m(shape.b), w: shape.w };
    case "arc":
      return { t: "arc", a: m(shape.a), m: m(shape.m), b: m(shape.b), w: shape.w };
    case "polyline":
      return { t: "polyline", pts: shape.pts.map(m), w: shape.w };
  }
}

/** Layers named by a pad or via, wildcards expanded against the board's own layers. */
function expandLayers(names: string[], layers: LayerInfo[]): string[] {
  const out = new Set<string>();
  for (const name of names) {
    if (name.startsWith("*.")) {
      const suffix = name.slice(1);
      for (const layer of layers) if (layer.name.endsWith(suffix)) out.add(layer.name);
    } else if (name.startsWith("F&B.")) {
      out.add("F." + name.slice(4));
      out.add("B." + name.slice(4));
    } else out.add(name);
  }
  return [...out];
}

/** Copper layers from `a` to `b` in stack order (front, inner layers, back). */
function copperSpan(a: string, b: string, layers: LayerInfo[]): string[] {
  const stack = layers.filter((l) => l.copper).sort((x, y) => stackRank(x) - stackRank(y)).map((l) => l.name);
  const i = stack.indexOf(a);
  const j = stack.indexOf(b);
  if (i < 0 || j < 0) return [a, b];
  return stack.slice(Math.min(i, j), Math.max(i, j) + 1);
}

/** Front copper first, inner layers in order, back copper last. */
export function stackRank(layer: LayerInfo): number {
  if (layer.name === "F.Cu") return -1;
  if (layer.name === "B.Cu") return 1e6;
  const inner = /^In(\d+)\.Cu$/.exec(layer.name);
  return inner ? Number(inner[1]) : layer.ordinal;
}

function textOf(item: SList, at: Pt, angle: number, value: string, layer: string): BoardText {
  const effects = child(item, "effects");
  const font = child(effects ?? [], "font");
  const size = child(font ?? [], "size");
  const justify = child(effects ?? [], "justify");
  const words = justify ? (justify.slice(1).filter((x) => typeof x === "string") as string[]) : [];
  return { layer, text: value, at, angle, size: num(size, 1, 1), justify: words.filter((w) => w !== "mirror"), mirror: words.includes("mirror") };
}

function hidden(item: SList): boolean {
  const hide = child(item, "hide");
  if (hide) return text(hide, 1) !== "no";
  if (hasWord(item, "hide")) return true;
  const effects = child(item, "effects");
  const inner = effects ? child(effects, "hide") : undefined;
  return inner ? text(inner, 1) !== "no" : hasWord(effects, "hide");
}

export function readBoard(root: SList): Board {
  const declared = child(root, "layers");
  const layers: LayerInfo[] = [];
  for (const entry of declared ? declared.slice(1) : []) {
    if (typeof entry === "string") continue;
    const name = text(entry, 1);
    if (!name) continue;
    layers.push({ name, label: text(entry, 3) || name, ordinal: num(entry, 0), copper: isCopper(name) });
  }
  if (!layers.length) for (const [ordinal, name] of DEFAULT_LAYERS) layers.push({ name, label: name, ordinal, copper: isCopper(name) });

  const netNames = new Map<string, string>();
  for (const net of children(root, "net")) netNames.set(text(net, 1), text(net, 2));
  const netOf = (item: SList): string | undefined => {
    const net = child(item, "net");
    if (!net) return undefined;
    const name = text(net, 2);
    if (name) return name;
    const token = text(net, 1);
    const known = netNames.get(token);
    if (known !== undefined) return known || undefined;
    return /^-?\d+$/.test(token) ? undefined : token || undefined;
  };

  const board: Board = { layers, items: [], texts: [], footprints: [], nets: new Set(), thickness: num(child(child(root, "general") ?? [], "thickness"), 1, 1.6), edges: [] };
  const add = (item: Item) => {
    board.items.push(item);
    if (item.net) board.nets.add(item.net);
    if (item.layer === "Edge.Cuts") board.edges.push(item.shape);
  };

  const graphics = (list: SList, prefix: string, where: Place, ref?: string, owner?: string, substitute = (t: string) => t) => {
    for (let i = 1; i < list.length; i++) {
      const item = list[i];
      if (typeof item === "string") continue;
      const name = String(item[0]);
      if (!name.startsWith(prefix)) continue;
      const kind = name.slice(prefix.length);
      const layer = text(child(item, "layer"), 1);
      if (kind === "text") {
        const at = child(item, "at");
        const value = substitute(prefix === "fp_" ? text(item, 2) : text(item, 1));
        if (!hidden(item)) board.texts.push({ ...textOf(item, place(point(at), where), num(at, 3, 0), value, layer), ref, owner });
        continue;
      }
      for (const { shape, fill } of graphicShapes(item, kind, where)) add({ layer, shape, kind: "graphic", ref, owner, fill });
    }
  };

  let index = 0;
  for (const fp of [...children(root, "footprint"), ...children(root, "module")]) {
    const at = child(fp, "at");
    const where: Place = { at: point(at), angle: num(at, 3, 0) };
    const properties = new Map<string, string>();
    for (const property of children(fp, "property")) properties.set(text(property, 1), text(property, 2));
    let ref = properties.get("Reference") ?? "";
    let value = properties.get("Value") ?? "";
    for (const t of children(fp, "fp_text")) {
      if (text(t, 1) === "reference" && !ref) ref = text(t, 2);
      if (text(t, 1) === "value" && !value) value = text(t, 2);
    }
    const footprint: Footprint = {
      id: `fp${index++}`,
      ref,
      value,
      at: where.at,
      angle: where.angle,
      bottom: text(child(fp, "layer"), 1) === "B.Cu",
      models: [],
      pads: 0,
    };
    board.footprints.push(footprint);
    const substitute = (s: string) => s.replace(/\$\{REFERENCE\}/g, ref).replace(/\$\{VALUE\}/g, value);

    for (const property of children(fp, "property")) {
      const layer = text(child(property, "layer"), 1);
      const pAt = child(property, "at");
      if (!layer || !pAt || hidden(property)) continue;
      const name = text(property, 1);
      if (name !== "Reference" && name !== "Value" && !text(property, 2)) continue;
      board.texts.push({ ...textOf(property, place(point(pAt), where), num(pAt, 3, 0), substitute(text(property, 2)), layer), ref, owner: footprint.id });
    }
    graphics(fp, "fp_", where, ref, footprint.id, substitute);

    for (const pad of children(fp, "pad")) {
      footprint.pads++;
      const number = text(pad, 1);
      const type = text(pad, 2);
      const shapeName = text(pad, 3);
      const pAt = child(pad, "at");
      const centre = place(point(pAt), where);
      const angle = num(pAt, 3, 0);
      const size = child(pad, "size");
      const w = num(size, 1);
      const h = num(size, 2, w);
      const net = netOf(pad);
      const names = (child(pad, "layers") ?? []).slice(1).filter((x): x is string => typeof x === "string");
      const onLayers = expandLayers(names, layers);
      const drill = child(pad, "drill");
      // The pad stands at its hole; a drill offset moves the copper off it.
      const copperAt = place(rotate(point(child(drill ?? [], "offset")), angle), { at: centre, angle: 0 });
      const outline = padOutline(pad, shapeName, w, h).map((s) => turnShape(s, angle, copperAt));
      if (type !== "np_thru_hole") {
        for (const layer of onLayers) for (const shape of outline) add({ layer, shape, kind: "pad", owner: footprint.id, ref, pad: number, net });
      } else {
        // A plain hole: its pad shape is the hole outline on the mask layers only.
        for (const layer of onLayers.filter((l) => !isCopper(l))) for (const shape of outline) add({ layer, shape, kind: "pad", owner: footprint.id, ref, pad: number });
      }
      if (drill) {
        const oval = text(drill, 1) === "oval";
        const dw = num(drill, oval ? 2 : 1);
        const dh = oval ? num(drill, 3, dw) : dw;
        const c = centre;
        if (dw > 0) {
          const hole: Shape =
            dw === dh
              ? { t: "circle", c, r: dw / 2 }
              : turnShape({ t: "line", a: dw > dh ? [-(dw - dh) / 2, 0] : [0, -(dh - dw) / 2], b: dw > dh ? [(dw - dh) / 2, 0] : [0, (dh - dw) / 2], w: Math.min(dw, dh) }, angle, c);
          add({ layer: "holes", shape: hole, kind: "hole", owner: footprint.id, ref, pad: number, net });
        }
      }
    }

    for (const model of children(fp, "model")) {
      footprint.models.push({
        path: text(model, 1),
        offset: xyz(child(model, "offset") ?? child(model, "at"), 0),
        scale: xyz(child(model, "scale"), 1),
        rotate: xyz(child(model, "rotate"), 0),
        hidden: hasWord(model, "hide") || text(child(model, "hide"), 1) === "yes",
      });
    }
  }

  graphics(root, "gr_", { at: [0, 0], angle: 0 });

  for (const segment of children(root, "segment")) {
    const w = num(child(segment, "width"), 1, 0.25);
    add({ layer: text(child(segment, "layer"), 1), shape: { t: "line", a: point(child(segment, "start")), b: point(child(segment, "end")), w }, kind: "track", net: netOf(segment) });
  }
  for (const arc of children(root, "arc")) {
    const w = num(child(arc, "width"), 1, 0.25);
    add({ layer: text(child(arc, "layer"), 1), shape: { t: "arc", a: point(child(arc, "start")), m: point(child(arc, "mid")), b: point(child(arc, "end")), w }, kind: "track", net: netOf(arc) });
  }
  for (const via of children(root, "via")) {
    const c = point(child(via, "at"));
    const size = num(child(via, "size"), 1, 0.6);
    const drill = num(child(via, "drill"), 1, 0.3);
    const ends = (child(via, "layers") ?? []).slice(1).filter((x): x is string => typeof x === "string");
    const net = netOf(via);
    const span = ends.length === 2 ? copperSpan(ends[0], ends[1], layers) : layers.filter((l) => l.copper).map((l) => l.name);
    for (const layer of span) add({ layer, shape: { t: "circle", c, r: size / 2 }, kind: "via", net });
    add({ layer: "holes", shape: { t: "circle", c, r: drill / 2 }, kind: "hole", net });
  }
  for (const zone of children(root, "zone")) {
    const net = netOf(zone) ?? (text(child(zone, "net_name"), 1) || undefined);
    for (const fill of children(zone, "filled_polygon")) {
      const pts = points(child(fill, "pts"));
      if (pts.length > 2) add({ layer: text(child(fill, "layer"), 1), shape: { t: "poly", pts }, kind: "zone", net });
    }
    if (child(zone, "keepout")) {
      const outline = points(child(child(zone, "polygon") ?? [], "pts"));
      const zoneLayers = child(zone, "layers") ?? child(zone, "layer");
      const names = expandLayers((zoneLayers ?? []).slice(1).filter((x): x is string => typeof x === "string"), layers);
      if (outline.length > 2) for (const layer of names) add({ layer, shape: { t: "polyline", pts: [...outline, outline[0]], w: 0.1 }, kind: "graphic" });
    }
  }
  return board;
}

/** The board's outline loops, joined end to end from its Edge.Cuts parts (mm, Y down). */
export function outlineLoops(edges: Shape[]): Pt[][] {
  const loops: Pt[][] = [];
  const pieces: Pt[][] = [];
  for (const shape of edges) {
    if (shape.t === "line") pieces.push([shape.a, shape.b]);
    else if (shape.t === "arc") pieces.push(arcPoints(shape.a, shape.m, shape.b));
    else if (shape.t === "ring") loops.push(circlePoints(shape.c, shape.r, 64));
    else if (shape.t === "circle") loops.push(circlePoints(shape.c, shape.r, 64));
    else if (shape.t === "poly") loops.push(shape.pts);
    else if (shape.t === "polyline") {
      const first = shape.pts[0];
      const last = shape.pts[shape.pts.length - 1];
      if (Math.hypot(first[0] - last[0], first[1] - last[1]) < 1e-3) loops.push(shape.pts.slice(0, -1));
      else pieces.push(shape.pts);
    }
  }
  const close = (a: Pt, b: Pt) => Math.hypot(a[0] - b[0], a[1] - b[1]) < 0.01;
  while (pieces.length) {
    const chain = pieces.pop()!;
    let grown = true;
    while (grown && !close(chain[0], chain[chain.length - 1])) {
      grown = false;
      for (let i = 0; i < pieces.length; i++) {
        const piece = pieces[i];
        const end = chain[chain.length - 1];
        if (close(piece[0], end)) chain.push(...piece.slice(1));
        else if (close(piece[piece.length - 1], end)) chain.push(...[...piece].reverse().slice(1));
        else continue;
        pieces.splice(i, 1);
        grown = true;
        break;
      }
    }
    if (chain.length > 2 && close(chain[0], chain[chain.length - 1])) loops.push(chain.slice(0, -1));
  }
  return loops;
}
