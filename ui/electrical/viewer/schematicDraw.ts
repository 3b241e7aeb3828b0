// A schematic sheet drawn as SVG: symbol bodies in library coordinates under each placement's
// matrix, pins with their numbers and names, fields, wires, buses, junctions, labels, notes and
// sheet boxes. Symbols, pins, wires and labels carry their reference, pin and net for selection.

import { arcPath, emptyBox, fmt, grow, polyPath, type Box, type Pt } from "./geometry";
import { bezier } from "./board";
import { child, children, num, text, type SList } from "../index/sexpr";
import { apply, unitItems, type Matrix, type PlacedSymbol, type Sheet } from "./schematic";
import { el, textElement } from "./svg";
import type { Palette } from "./theme";
import { addToNet, type DrawnLayer, type DrawnNet, type DrawnPart } from "./boardDraw";

const LINE = 0.1524;
const BUS = 0.3048;

const point = (list: SList | undefined): Pt => [num(list, 1), num(list, 2)];

function strokeOf(item: SList): number {
  const w = num(child(child(item, "stroke") ?? [], "width"), 1, 0);
  return w > 0 ? w : LINE;
}

function fillOf(item: SList, p: Palette): string {
  const type = text(child(child(item, "fill") ?? [], "type"), 1);
  if (type === "outline") return p.sheet.line;
  if (type === "background") return p.sheet.body;
  if (type === "color") return p.sheet.body;
  return "none";
}

/** Library graphics (Y up) as elements; text is left to the caller, which places it upright. */
function graphic(doc: Document, item: SList, p: Palette, colour: string): SVGElement | undefined {
  const stroke = { stroke: colour, "stroke-width": fmt(strokeOf(item)), fill: fillOf(item, p), "stroke-linecap": "round", "stroke-linejoin": "round" };
  switch (item[0]) {
    case "polyline": {
      const pts = children(child(item, "pts") ?? [], "xy").map(point);
      return el(doc, "polyline", { ...stroke, points: pts.map(([x, y]) => `${fmt(x)},${fmt(y)}`).join(" ") });
    }
    case "rectangle":
    case "text_box": {
      const [x1, y1] = point(child(item, "start") ?? child(item, "at"));
      const end = child(item, "end");
      const [x2, y2] = end ? point(end) : [x1 + num(child(item, "size"), 1), y1 + num(child(item, "size"), 2)];
      return el(doc, "path", { ...stroke, d: polyPath([[[x1, y1], [x2, y1], [x2, y2], [x1, y2]]]) });
    }
    case "circle": {
      const [cx, cy] = point(child(item, "center"));
      return el(doc, "circle", { ...stroke, cx: fmt(cx), cy: fmt(cy), r: fmt(num(child(item, "radius"), 1)) });
    }
    case "arc":
      return el(doc, "path", { ...stroke, d: arcPath(point(child(item, "start")), point(child(item, "mid")), point(child(item, "end"))) });
    case "bezier": {
      const pts = children(child(item, "pts") ?? [], "xy").map(point);
      if (pts.length !== 4) return undefined;
      return el(doc, "polyline", { ...stroke, points: bezier(pts as [Pt, Pt, Pt, Pt]).map(([x, y]) => `${fmt(x)},${fmt(y)}`).join(" ") });
    }
  }
  return undefined;
}

/** The sheet direction of a library direction (Y up). */
function direction(m: Matrix, deg: number): Pt {
  const r = (deg * Math.PI) / 180;
  const x = Math.cos(r);
  const y = Math.sin(r);
  return [m[0] * x + m[1] * y, m[2] * x + m[3] * y];
}

/** Upright text along a sheet direction: horizontal or reading upward. */
function alongText(doc: Document, value: string, at: Pt, dir: Pt, size: number, anchorAlong: "start" | "end" | "middle", colour: string, offsetUp = 0): SVGTextElement {
  const horizontal = Math.abs(dir[0]) >= Math.abs(dir[1]);
  let anchor: string = anchorAlong;
  if (anchorAlong !== "middle") {
    const forward = horizontal ? dir[0] > 0 : dir[1] < 0;
    if (!forward) anchor = anchorAlong === "start" ? "end" : "start";
  }
  const [x, y] = horizontal ? [at[0], at[1] - offsetUp] : [at[0] - offsetUp, at[1]];
  const node = textElement(doc, value, x, y, horizontal ? 0 : 90, size, anchor === "start" ? ["left"] : anchor === "end" ? ["right"] : [], false);
  node.setAttribute("fill", colour);
  if (offsetUp) node.setAttribute("dominant-baseline", "alphabetic");
  return node;
}

function drawSymbol(doc: Document, symbol: PlacedSymbol, p: Palette): SVGGElement {
  // The group itself carries no kind: only its leaves dim and light up, so a pin of a selected
  // net shows even when its symbol is not selected.
  const group = el(doc, "g", { "data-symbol": symbol.ref });
  const m = symbol.matrix;
  const body = el(doc, "g", { transform: `matrix(${m[0]} ${m[2]} ${m[1]} ${m[3]} ${fmt(m[4])} ${fmt(m[5])})`, "data-kind": "symbol", "data-ref": symbol.ref });
  const lib = symbol.lib;
  const items = unitItems(lib, symbol.unit, symbol.style);
  for (const item of items) {
    if (item[0] === "pin") continue;
    if (item[0] === "text") {
      const anchor = point(child(item, "at"));
      const value = text(item, 1);
      // Library text angles are in tenths of a degree.
      const dir = direction(m, num(child(item, "at"), 3, 0) / 10);
      const size = num(child(child(child(item, "effects") ?? [], "font") ?? [], "size"), 1, 1.27);
      const node = alongText(doc, value, apply(m, anchor), dir, size, "middle", p.sheet.line);
      node.setAttribute("data-kind", "symbol");
      node.setAttribute("data-ref", symbol.ref);
      group.appendChild(node);
      continue;
    }
    const node = graphic(doc, item, p, p.sheet.line);
    if (node) body.appendChild(node);
  }
  group.appendChild(body);
  for (const pin of items.filter((i) => i[0] === "pin")) {
    if (child(pin, "hide") ? text(child(pin, "hide"), 1) !== "no" : pin.includes("hide")) continue;
    const at = child(pin, "at");
    const start = point(at);
    const angle = num(at, 3, 0);
    const length = num(child(pin, "length"), 1, 2.54);
    const unit: Pt = [Math.cos((angle * Math.PI) / 180), Math.sin((angle * Math.PI) / 180)];
    const end: Pt = [start[0] + unit[0] * length, start[1] + unit[1] * length];
    const number = text(child(pin, "number"), 1);
    const name = text(child(pin, "name"), 1);
    const shape = text(pin, 2);
    const pinGroup = el(doc, "g", { "data-kind": "pin", "data-ref": symbol.ref, "data-pad": number });
    const line = el(doc, "g", { transform: body.getAttribute("transform") ?? undefined, stroke: p.sheet.pin, "stroke-width": fmt(LINE), fill: "none" });
    const bubble = shape === "inverted" || shape === "inverted_clock" ? 0.635 : 0;
    const lineEnd: Pt = [end[0] - unit[0] * bubble * 2, end[1] - unit[1] * bubble * 2];
    line.appendChild(el(doc, "line", { x1: fmt(start[0]), y1: fmt(start[1]), x2: fmt(lineEnd[0]), y2: fmt(lineEnd[1]) }));
    if (bubble) line.appendChild(el(doc, "circle", { cx: fmt(end[0] - unit[0] * bubble), cy: fmt(end[1] - unit[1] * bubble), r: fmt(bubble) }));
    if (shape === "clock" || shape === "inverted_clock" || shape === "clock_low") {
      const nx = -unit[1] * 0.635;
      const ny = unit[0] * 0.635;
      const tip: Pt = [end[0] + unit[0] * 0.635, end[1] + unit[1] * 0.635];
      line.appendChild(el(doc, "polyline", { points: `${fmt(end[0] + nx)},${fmt(end[1] + ny)} ${fmt(tip[0])},${fmt(tip[1])} ${fmt(end[0] - nx)},${fmt(end[1] - ny)}` }));
    }
    pinGroup.appendChild(line);
    const dir = direction(m, angle);
    const size = num(child(child(child(child(pin, "number") ?? [], "effects") ?? [], "font") ?? [], "size"), 1, 1.27);
    if (!lib?.pinNumbersHidden && number) {
      const mid = apply(m, [(start[0] + end[0]) / 2, (start[1] + end[1]) / 2]);
      pinGroup.appendChild(alongText(doc, number, mid, dir, size, "middle", p.sheet.pin, 0.25));
    }
    if (!lib?.pinNamesHidden && name && name !== "~") {
      const offset = lib?.pinNameOffset ?? 0.508;
      if (offset > 0) pinGroup.appendChild(alongText(doc, name, apply(m, [end[0] + unit[0] * offset, end[1] + unit[1] * offset]), dir, size, "start", p.sheet.text));
      else pinGroup.appendChild(alongText(doc, name, apply(m, [(start[0] + end[0]) / 2, (start[1] + end[1]) / 2]), dir, size, "middle", p.sheet.text, 0.25));
    }
    group.appendChild(pinGroup);
  }
  for (const field of symbol.fields) {
    if (field.hidden || !field.text || (field.name !== "Reference" && field.name !== "Value" && field.name.startsWith("ki_"))) continue;
    // Field angles turn with the symbol.
    const node = textElement(doc, field.text, field.at[0], field.at[1], field.angle + symbol.angle, field.size, field.justify.filter((j) => j !== "mirror"));
    node.setAttribute("fill", field.name === "Reference" ? p.sheet.pin : p.sheet.text);
    node.setAttribute("data-kind", "symbol");
    node.setAttribute("data-ref", symbol.ref);
    group.appendChild(node);
  }
  if (symbol.dnp) {
    // Crossed out over the whole symbol, pins included, as KiCad marks parts not fitted.
    const box = emptyBox();
    for (const item of items) for (const pt of children(child(item, "pts") ?? [], "xy").map(point).concat([point(child(item, "start")), point(child(item, "end"))])) grow(box, apply(m, pt));
    for (const pin of symbol.pins) grow(box, pin.at);
    if (Number.isFinite(box.minX)) {
      const cross = el(doc, "path", { d: `M${fmt(box.minX)} ${fmt(box.minY)}L${fmt(box.maxX)} ${fmt(box.maxY)}M${fmt(box.maxX)} ${fmt(box.minY)}L${fmt(box.minX)} ${fmt(box.maxY)}`, stroke: "#c03030", "stroke-width": fmt(LINE * 2), "stroke-linecap": "round", opacity: 0.8 });
      group.appendChild(cross);
    }
  }
  return group;
}

/** The outline of a global or hierarchical label's flag, from its connection point. */
function flag(label: { at: Pt; angle: number; size: number; shape: string }, width: number): string {
  const h = label.size;
  const r = (label.angle * Math.PI) / 180;
  const dir: Pt = [Math.cos(r), -Math.sin(r)];
  const normal: Pt = [-dir[1], dir[0]];
  const at = (along: number, across: number): Pt => [label.at[0] + dir[0] * along + normal[0] * across, label.at[1] + dir[1] * along + normal[1] * across];
  // The flag runs from the connection point along the label's angle, as its text does.
  const tip = label.shape === "input" || label.shape === "bidirectional" || label.shape === "tri_state" ? h : 0;
  const tail = label.shape === "output" || label.shape === "bidirectional" || label.shape === "tri_state" ? h : 0;
  const len = width + h * 2;
  const pts: Pt[] = [at(0, 0), at(tip, -h), at(len - tail, -h), at(len, 0), at(len - tail, h), at(tip, h)];
  return polyPath([pts]);
}

export type DrawnSheet = { root: SVGGElement; layers: DrawnLayer[]; parts: DrawnPart[]; nets: Map<string, DrawnNet>; box: Box };

export function drawSheet(doc: Document, sheet: Sheet, p: Palette): DrawnSheet {
  const root = el(doc, "g", { class: "ee-sheet" });
  const box = emptyBox();
  const parts = new Map<string, DrawnPart>();
  const nets = new Map<string, DrawnNet>();
  const addNet = (name: string | undefined, node: Element, ...points: Pt[]) => {
    if (!name) return;
    node.setAttribute("data-net", name);
    const net = addToNet(nets, name, node);
    for (const pt of points) grow(net.box, pt, 1.27);
  };

  const wires = el(doc, "g", { stroke: p.sheet.wire, "stroke-width": fmt(LINE), fill: "none", "stroke-linecap": "round" });
  sheet.wires.forEach((pts, i) => {
    const node = el(doc, "polyline", { points: pts.map(([x, y]) => `${fmt(x)},${fmt(y)}`).join(" "), "data-kind": "wire" });
    addNet(sheet.netOf.get(`w${i}`), node, ...pts);
    wires.appendChild(node);
    for (const pt of pts) grow(box, pt);
  });
  for (const pts of sheet.buses) {
    wires.appendChild(el(doc, "polyline", { points: pts.map(([x, y]) => `${fmt(x)},${fmt(y)}`).join(" "), stroke: p.sheet.bus, "stroke-width": fmt(BUS), "data-kind": "bus" }));
    for (const pt of pts) grow(box, pt);
  }
  for (const [a, b] of sheet.busEntries) wires.appendChild(el(doc, "line", { x1: fmt(a[0]), y1: fmt(a[1]), x2: fmt(b[0]), y2: fmt(b[1]), stroke: p.sheet.bus }));
  for (const j of sheet.junctions) wires.appendChild(el(doc, "circle", { cx: fmt(j.at[0]), cy: fmt(j.at[1]), r: fmt(j.diameter / 2), fill: p.sheet.junction, stroke: "none" }));
  for (const [x, y] of sheet.noConnects) {
    const s = 0.635;
    wires.appendChild(el(doc, "path", { d: `M${fmt(x - s)} ${fmt(y - s)}L${fmt(x + s)} ${fmt(y + s)}M${fmt(x + s)} ${fmt(y - s)}L${fmt(x - s)} ${fmt(y + s)}`, stroke: p.sheet.noConnect }));
  }
  for (const item of sheet.graphics) {
    const node = graphic(doc, item, p, p.sheet.line);
    if (node) {
      // Sheet graphics are in sheet coordinates already.
      wires.appendChild(node);
    }
  }
  root.appendChild(wires);

  for (const box2 of sheet.sheets) {
    const g = el(doc, "g", { "data-kind": "sheet", "data-sheet": box2.file, "data-sheet-name": box2.name, "data-sheet-uuid": box2.uuid });
    const [x, y] = box2.at;
    const [w, h] = box2.size;
    g.appendChild(el(doc, "rect", { x: fmt(x), y: fmt(y), width: fmt(w), height: fmt(h), fill: p.sheet.body, "fill-opacity": 0.35, stroke: p.sheet.sheet, "stroke-width": fmt(LINE * 2) }));
    for (const field of box2.fields) {
      if (field.hidden || !field.text) continue;
      const node = textElement(doc, field.text, field.at[0], field.at[1], field.angle, field.size, field.justify);
      node.setAttribute("fill", p.sheet.sheet);
      g.appendChild(node);
    }
    for (const pin of box2.pins) {
      const node = textElement(doc, pin.name, pin.at[0] + (pin.angle === 180 ? 1.27 : -1.27), pin.at[1], 0, 1.27, [pin.angle === 180 ? "left" : "right"]);
      node.setAttribute("fill", p.sheet.sheet);
      g.appendChild(node);
    }
    grow(box, [x, y]);
    grow(box, [x + w, y + h]);
    root.appendChild(g);
  }

  for (const symbol of sheet.symbols) {
    const node = drawSymbol(doc, symbol, p);
    root.appendChild(node);
    for (const pin of symbol.pins) grow(box, pin.at);
    grow(box, symbol.at, 2.54);
    const pinNodes = node.querySelectorAll("[data-kind=pin]");
    for (const pinNode of pinNodes) {
      const number = pinNode.getAttribute("data-pad");
      const pin = symbol.pins.find((p) => p.number === number);
      addNet(sheet.netOf.get(`p${symbol.id}:${number}`), pinNode, ...(pin ? [pin.at] : []));
    }
    if (!symbol.ref || symbol.ref.startsWith("#")) continue;
    const partBox = emptyBox();
    for (const pin of symbol.pins) grow(partBox, pin.at);
    grow(partBox, symbol.at, 2.54);
    const part = parts.get(symbol.ref) ?? parts.set(symbol.ref, { id: `ref:${symbol.ref}`, reference: symbol.ref, box: emptyBox(), elements: [] }).get(symbol.ref)!;
    part.elements.push(node);
    grow(part.box, [partBox.minX, partBox.minY]);
    grow(part.box, [partBox.maxX, partBox.maxY]);
  }

  const labels = el(doc, "g");
  sheet.labels.forEach((label, i) => {
    const g = el(doc, "g", { "data-kind": "label" });
    addNet(sheet.netOf.get(`l${i}`), g, label.at);
    const colour = label.kind === "label" ? p.sheet.label : label.kind === "global_label" ? p.sheet.wire : p.sheet.sheet;
    const chars = label.text.length * label.size * 0.75;
    if (label.kind === "global_label" || label.kind === "hierarchical_label") {
      g.appendChild(el(doc, "path", { d: flag(label, chars), fill: "none", stroke: colour, "stroke-width": fmt(LINE) }));
      const r = (label.angle * Math.PI) / 180;
      const dir: Pt = [Math.cos(r), -Math.sin(r)];
      const away = label.size * 0.75 * 1.5;
      g.appendChild(alongText(doc, label.text, [label.at[0] + dir[0] * away, label.at[1] + dir[1] * away], dir, label.size, "start", colour));
    } else {
      const node = textElement(doc, label.text, label.at[0], label.at[1] - 0.3, label.angle, label.size, label.justify.length ? label.justify : ["left", "bottom"]);
      node.setAttribute("fill", colour);
      g.appendChild(node);
    }
    grow(box, label.at, chars);
    labels.appendChild(g);
  });
  root.appendChild(labels);

  const notes = el(doc, "g", { fill: p.sheet.text });
  for (const note of sheet.notes) {
    if (note.hidden) continue;
    notes.appendChild(textElement(doc, note.text, note.at[0], note.at[1], note.angle, note.size, note.justify));
    grow(box, note.at, 2);
  }
  root.appendChild(notes);

  return { root, layers: [], parts: [...parts.values()], nets, box };
}
