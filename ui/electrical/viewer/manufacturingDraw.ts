// Fabrication files (Gerber layers and Excellon drill files) drawn as one overlay: one group
// per file, back to front by side and function, clear polarity done with masks. The drawing
// keeps Gerber's Y up inside a flipped group.

import { boxValid, emptyBox, shapeBox, type Box } from "./geometry";
import { readExcellon } from "./excellon";
import { readGerber, type GerberObject } from "./gerber";
import { el, shapeElement } from "./svg";
import { boardLayerColour, type Palette } from "./theme";
import { addToNet, type DrawnLayer, type DrawnNet, type DrawnPart } from "./boardDraw";
import { boardLayerGroup, type LayerGroup } from "./layerGroups";

export type FabKind = "copperTop" | "copperBottom" | "copperInner" | "mask" | "silk" | "paste" | "profile" | "drill" | "other";
/** `inner`: an inner copper layer's number as the board names it (1 for In1.Cu), when known. */
export type FabLayer = { path: string; kind: FabKind; side: "top" | "bottom" | "inner" | "none"; label: string; group: LayerGroup; inner?: number };

const EXTENSIONS: Record<string, [FabKind, FabLayer["side"], string]> = {
  gtl: ["copperTop", "top", "Top copper"],
  gbl: ["copperBottom", "bottom", "Bottom copper"],
  gts: ["mask", "top", "Top solder mask"],
  gbs: ["mask", "bottom", "Bottom solder mask"],
  gto: ["silk", "top", "Top silkscreen"],
  gbo: ["silk", "bottom", "Bottom silkscreen"],
  gtp: ["paste", "top", "Top paste"],
  gbp: ["paste", "bottom", "Bottom paste"],
  gm1: ["profile", "none", "Board outline"],
  gko: ["profile", "none", "Board outline"],
  gml: ["profile", "none", "Board outline"],
  drl: ["drill", "none", "Drill"],
  xln: ["drill", "none", "Drill"],
  exc: ["drill", "none", "Drill"],
  cnc: ["drill", "none", "Drill"],
};

const SUFFIXES: [RegExp, FabKind, FabLayer["side"], string][] = [
  [/[-_]F_Cu$/i, "copperTop", "top", "Top copper"],
  [/[-_]B_Cu$/i, "copperBottom", "bottom", "Bottom copper"],
  [/[-_]In(\d+)_Cu$/i, "copperInner", "inner", "Inner copper"],
  [/[-_]F_Mask$/i, "mask", "top", "Top solder mask"],
  [/[-_]B_Mask$/i, "mask", "bottom", "Bottom solder mask"],
  [/[-_]F_(Silkscreen|SilkS)$/i, "silk", "top", "Top silkscreen"],
  [/[-_]B_(Silkscreen|SilkS)$/i, "silk", "bottom", "Bottom silkscreen"],
  [/[-_]F_Paste$/i, "paste", "top", "Top paste"],
  [/[-_]B_Paste$/i, "paste", "bottom", "Bottom paste"],
  [/[-_]Edge_Cuts$/i, "profile", "none", "Board outline"],
  [/[-_](N?PTH)$/i, "drill", "none", "Drill"],
];

const GROUP_OF_KIND: Record<FabKind, LayerGroup> = {
  copperTop: "copper",
  copperBottom: "copper",
  copperInner: "copper",
  mask: "mask",
  silk: "silkscreen",
  paste: "paste",
  profile: "edge",
  drill: "drill",
  other: "other",
};

// KiCad's name of the layer a file was plotted from: "board-F_Courtyard.gbr" → "F.Courtyard".
const PLOTTED_LAYER = /^.+?-((?:[FB]|User|In\d+)_[A-Za-z0-9]+|Margin|Edge_Cuts)$/;

/** What a fabrication file holds, from its X2 file function, else its name. */
export function classify(path: string, fileFunction: string[]): FabLayer {
  const layer = kindOf(path, fileFunction);
  // An "other" file plotted from a board's Fab layer is the fabrication drawing all the same.
  const group = fileFunction[0] === "AssemblyDrawing" ? "fabrication" : layer.kind === "other" ? boardLayerGroup(layer.label) : GROUP_OF_KIND[layer.kind];
  return { path, ...layer, group };
}

function kindOf(path: string, fileFunction: string[]): Omit<FabLayer, "path" | "group"> {
  const [fn, a, b] = fileFunction;
  const name = path.split("/").pop() ?? path;
  const stem = name.replace(/\.[^.]*$/, "");
  if (fn === "Copper") {
    const side = b === "Top" ? "top" : b === "Bot" ? "bottom" : "inner";
    // X2 counts copper from the top (L1), so the board's In1.Cu is L2.
    const inner = side === "inner" ? Number(/^L(\d+)$/.exec(a ?? "")?.[1] ?? 0) - 1 : 0;
    const layer = { kind: side === "top" ? "copperTop" : side === "bottom" ? "copperBottom" : "copperInner", side, label: side === "inner" ? `Inner copper ${a ?? ""}`.trim() : side === "top" ? "Top copper" : "Bottom copper" } as const;
    return inner > 0 ? { ...layer, inner } : layer;
  }
  const sideOf = (s: string | undefined) => (s === "Top" ? "top" : s === "Bot" ? "bottom" : "none");
  if (fn === "Soldermask") return { kind: "mask", side: sideOf(a), label: a === "Bot" ? "Bottom solder mask" : "Top solder mask" };
  if (fn === "Legend") return { kind: "silk", side: sideOf(a), label: a === "Bot" ? "Bottom silkscreen" : "Top silkscreen" };
  if (fn === "Paste") return { kind: "paste", side: sideOf(a), label: a === "Bot" ? "Bottom paste" : "Top paste" };
  if (fn === "Profile") return { kind: "profile", side: "none", label: "Board outline" };
  if (fn === "Plated" || fn === "NonPlated" || fn === "MixedPlating") return { kind: "drill", side: "none", label: fn === "NonPlated" ? "Non-plated holes" : "Drill" };
  if (fn === "AssemblyDrawing") return { kind: "other", side: sideOf(a), label: a === "Bot" ? "Bottom assembly drawing" : "Top assembly drawing" };
  for (const [pattern, kind, side, label] of SUFFIXES) {
    const found = pattern.exec(stem);
    if (found) return kind === "copperInner" ? { kind, side, label, inner: Number(found[1]) } : { kind, side, label };
  }
  const ext = /\.([^.]+)$/.exec(name)?.[1].toLowerCase() ?? "";
  const known = EXTENSIONS[ext];
  if (known) return { kind: known[0], side: known[1], label: known[2] };
  const numbered = /^g(\d{1,3})$/.exec(ext);
  if (numbered) return { kind: "copperInner", side: "inner", label: "Inner copper", inner: Number(numbered[1]) };
  // Courtyards, user and comment layers: KiCad names them in the file name, not in the file.
  const plotted = PLOTTED_LAYER.exec(stem)?.[1];
  if (plotted) return { kind: "other", side: "none", label: plotted.replace("_", ".") };
  return { kind: "other", side: "none", label: fn ? fn.replace(/([a-z])([A-Z])/g, "$1 $2") : "Layer" };
}

const KIND_RANK: Record<FabKind, number> = { copperInner: 1, copperBottom: 0, copperTop: 2, mask: 3, paste: 4, silk: 5, other: 6, profile: 7, drill: 8 };

function rank(layer: FabLayer): number {
  const side = layer.side === "bottom" ? 0 : layer.side === "inner" ? 10 : layer.side === "top" ? 20 : 30;
  return side + KIND_RANK[layer.kind];
}

export function isDrillFile(path: string, text: string): boolean {
  return /^\s*(M48|;.*DRILL|;.*Excellon)/i.test(text.slice(0, 400)) || /\.(drl|xln|exc|cnc)$/i.test(path);
}

let maskSerial = 0;

/** Objects of one file with clear polarity cutting what came before it. */
function drawObjects(doc: Document, objects: GerberObject[], box: Box, defs: SVGDefsElement, tagged: (node: Element, o: GerberObject) => void): SVGGElement {
  let acc = el(doc, "g");
  let i = 0;
  while (i < objects.length) {
    const dark = objects[i].dark;
    const run: GerberObject[] = [];
    while (i < objects.length && objects[i].dark === dark) run.push(objects[i++]);
    if (dark) {
      for (const o of run) {
        const node = shapeElement(doc, o.shape);
        tagged(node, o);
        acc.appendChild(node);
      }
      continue;
    }
    const id = `ee-clear-${++maskSerial}-${Math.random().toString(36).slice(2, 8)}`;
    const w = box.maxX - box.minX;
    const h = box.maxY - box.minY;
    const mask = el(doc, "mask", { id, maskUnits: "userSpaceOnUse", x: box.minX - w, y: box.minY - h, width: 3 * w, height: 3 * h });
    mask.appendChild(el(doc, "rect", { x: box.minX - w, y: box.minY - h, width: 3 * w, height: 3 * h, fill: "#fff" }));
    const clear = el(doc, "g", { fill: "#000", stroke: "#000" });
    for (const o of run) clear.appendChild(shapeElement(doc, o.shape));
    mask.appendChild(clear);
    defs.appendChild(mask);
    const wrapped = el(doc, "g", { mask: `url(#${id})` });
    wrapped.appendChild(acc);
    acc = el(doc, "g");
    acc.appendChild(wrapped);
  }
  return acc;
}

const flip = (b: Box): Box => ({ minX: b.minX, maxX: b.maxX, minY: -b.maxY, maxY: -b.minY });

export type DrawnFab = { root: SVGGElement; layers: DrawnLayer[]; parts: DrawnPart[]; nets: Map<string, DrawnNet>; box: Box; warnings: string[] };

export function drawManufacturing(doc: Document, files: { path: string; text: string }[], chosen: string | undefined, p: Palette): DrawnFab {
  const root = el(doc, "g", { class: "ee-fab", transform: "scale(1 -1)" });
  const defs = el(doc, "defs");
  root.appendChild(defs);
  const read = files.map((f) => {
    if (isDrillFile(f.path, f.text)) {
      const drill = readExcellon(f.text);
      const objects: GerberObject[] = drill.holes.map((h) => ({ shape: h.shape, dark: true, kind: "graphic" }));
      return { file: f, layer: classify(f.path, drill.fileFunction.length ? drill.fileFunction : ["Plated"]), objects, warnings: drill.warnings };
    }
    const image = readGerber(f.text);
    return { file: f, layer: classify(f.path, image.fileFunction), objects: image.objects, warnings: image.warnings };
  });
  const box = emptyBox();
  for (const r of read) for (const o of r.objects) if (o.dark) shapeBox(o.shape, box);
  if (!boxValid(box)) Object.assign(box, { minX: 0, minY: 0, maxX: 1, maxY: 1 });
  // The chosen file on top of the others of its kind.
  read.sort((a, b) => rank(a.layer) - rank(b.layer) || (a.file.path === chosen ? 1 : 0) - (b.file.path === chosen ? 1 : 0) || a.file.path.localeCompare(b.file.path));

  const parts = new Map<string, DrawnPart>();
  const nets = new Map<string, DrawnNet>();
  const layers: DrawnLayer[] = [];
  const warnings: string[] = [];
  for (const r of read) {
    // Inner copper in the board view's colour of that layer, so each one stands apart.
    const colour = r.layer.inner ? boardLayerColour(p, `In${r.layer.inner}.Cu`) : p.gerber[r.layer.kind] ?? p.gerber.other;
    const group = el(doc, "g", { "data-layer": r.file.path, fill: colour, stroke: colour, opacity: r.layer.kind === "mask" || r.layer.kind === "paste" ? 0.5 : r.file.path === chosen ? undefined : 0.85 });
    const tagged = (node: Element, o: GerberObject) => {
      if (!o.ref && !o.net) return;
      node.setAttribute("data-kind", o.kind);
      if (o.ref !== undefined) {
        node.setAttribute("data-ref", o.ref);
        const part = parts.get(o.ref) ?? parts.set(o.ref, { id: `ref:${o.ref}`, reference: o.ref, box: emptyBox(), elements: [] }).get(o.ref)!;
        part.elements.push(node);
        shapeBox(o.shape, part.box);
      }
      if (o.pad !== undefined) node.setAttribute("data-pad", o.pad);
      if (o.net) {
        node.setAttribute("data-net", o.net);
        shapeBox(o.shape, addToNet(nets, o.net, node).box);
      }
    };
    group.appendChild(drawObjects(doc, r.objects, box, defs, tagged));
    root.appendChild(group);
    const own = emptyBox();
    for (const o of r.objects) if (o.dark) shapeBox(o.shape, own);
    layers.push({ name: r.file.path, label: r.layer.label, group: r.layer.group, colour, node: group, visible: true, box: boxValid(own) ? flip(own) : own });
    for (const w of r.warnings) warnings.push(`${r.file.path.split("/").pop()}: ${w}`);
  }
  // Y up inside: the box as the page sees it.
  const seen = flip(box);
  for (const part of parts.values()) part.box = flip(part.box);
  for (const net of nets.values()) net.box = flip(net.box);
  return { root, layers, parts: [...parts.values()], nets, box: seen, warnings };
}
