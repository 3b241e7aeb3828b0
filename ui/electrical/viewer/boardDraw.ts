// The board drawn as SVG: one group per layer, back to front, holes over everything, each
// element tagged with its kind, footprint, pad and net for selection.

import { boxValid, emptyBox, grow, shapeBox, type Box } from "./geometry";
import type { Board, Item } from "./board";
import { boardLayerGroup, type LayerGroup } from "./layerGroups";
import { el, shapeElement, textBox, textElement } from "./svg";
import { boardLayerColour, type Palette } from "./theme";

/** One layer as drawn: `node` holds its drawing, `box` the extent of everything on it. */
export type DrawnLayer = { name: string; label: string; group: LayerGroup; colour: string; node: SVGGElement; visible: boolean; box: Box };
export type DrawnPart = { id: string; reference: string; box: Box; elements: Element[] };
export type DrawnNet = { elements: Element[]; box: Box };

export function addToNet(nets: Map<string, DrawnNet>, name: string, node: Element): DrawnNet {
  let net = nets.get(name);
  if (!net) nets.set(name, (net = { elements: [], box: emptyBox() }));
  net.elements.push(node);
  return net;
}

export type DrawnBoard = {
  root: SVGGElement;
  layers: DrawnLayer[];
  parts: DrawnPart[];
  nets: Map<string, DrawnNet>;
  box: Box;
};

const SIDE_ORDER = ["Fab", "CrtYd", "Adhes", "Paste", "SilkS", "Mask", "Cu"];
const HIDDEN_AT_FIRST = /\.(Mask|Paste|Adhes|CrtYd)$|^Margin$|^Eco\d\.User$/;

/** Back layers first, the copper stack from back to front, front layers, then the rest. */
export function layerRank(name: string): number {
  const [side, kind] = name.split(".");
  if (name === "Edge.Cuts") return 500;
  if (name === "holes") return 600;
  const inner = /^In(\d+)$/.exec(side);
  if (inner && kind === "Cu") return 100 - Number(inner[1]) / 100;
  const k = SIDE_ORDER.indexOf(kind);
  if (side === "B" && k >= 0) return k;
  if (side === "F" && k >= 0) return 200 + (SIDE_ORDER.length - k);
  return 300;
}

function tag(node: Element, item: { kind: string; ref?: string; pad?: string; net?: string }) {
  node.setAttribute("data-kind", item.kind);
  if (item.ref !== undefined) node.setAttribute("data-ref", item.ref);
  if (item.pad !== undefined) node.setAttribute("data-pad", item.pad);
  if (item.net !== undefined) node.setAttribute("data-net", item.net);
}

export function drawBoard(doc: Document, board: Board, p: Palette): DrawnBoard {
  const root = el(doc, "g", { class: "ee-board" });
  const byLayer = new Map<string, Item[]>();
  for (const item of board.items) {
    const list = byLayer.get(item.layer);
    if (list) list.push(item);
    else byLayer.set(item.layer, [item]);
  }
  const names = new Set<string>([...board.layers.map((l) => l.name), ...byLayer.keys(), ...board.texts.map((t) => t.layer)]);
  names.delete("");
  const labelOf = new Map(board.layers.map((l) => [l.name, l.label]));
  const order = [...names].sort((a, b) => layerRank(a) - layerRank(b) || a.localeCompare(b));

  const parts = new Map<string, DrawnPart>();
  for (const fp of board.footprints) parts.set(fp.id, { id: fp.id, reference: fp.ref, box: emptyBox(), elements: [] });
  const partsOf = (owner: string | undefined) => {
    const part = owner === undefined ? undefined : parts.get(owner);
    return part ? [part] : [];
  };
  const nets = new Map<string, DrawnNet>();
  const box = emptyBox();
  const layers: DrawnLayer[] = [];

  for (const name of order) {
    const colour = name === "holes" ? p.hole : boardLayerColour(p, name);
    const group = el(doc, "g", { "data-layer": name, fill: colour, stroke: colour, opacity: name.endsWith(".Mask") ? 0.45 : undefined });
    const visible = !HIDDEN_AT_FIRST.test(name);
    if (!visible) group.setAttribute("display", "none");
    const layerBox = emptyBox();
    for (const item of byLayer.get(name) ?? []) {
      const node = shapeElement(doc, item.shape);
      tag(node, item);
      group.appendChild(node);
      shapeBox(item.shape, layerBox);
      if (name !== "holes" && (name.endsWith(".Cu") || name === "Edge.Cuts")) shapeBox(item.shape, box);
      for (const part of partsOf(item.owner)) {
        part.elements.push(node);
        if (item.kind === "pad" || name.endsWith(".Cu") || name.includes("Fab") || name.includes("CrtYd")) shapeBox(item.shape, part.box);
      }
      if (item.net) shapeBox(item.shape, addToNet(nets, item.net, node).box);
    }
    for (const t of board.texts) {
      if (t.layer !== name || !t.text) continue;
      const node = textElement(doc, t.text, t.at[0], t.at[1], t.angle, t.size, t.justify, t.mirror);
      textBox(t.text, t.at[0], t.at[1], t.angle, t.size, t.justify, t.mirror, layerBox);
      tag(node, { kind: "text", ref: t.ref });
      group.appendChild(node);
      for (const part of partsOf(t.owner)) part.elements.push(node);
    }
    root.appendChild(group);
    layers.push({ name, label: name === "holes" ? "Holes" : (labelOf.get(name) ?? name), group: boardLayerGroup(name), colour, node: group, visible, box: layerBox });
  }
  for (const part of parts.values()) {
    if (!boxValid(part.box)) {
      const fp = board.footprints.find((f) => f.id === part.id);
      if (fp) grow(part.box, fp.at, 1);
    }
  }
  if (!boxValid(box)) for (const item of board.items) shapeBox(item.shape, box);
  return { root, layers, parts: [...parts.values()], nets, box };
}
