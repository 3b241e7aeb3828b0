// SVG building blocks. Every element is made with createElementNS and every design text goes in
// through textContent: nothing read from a design file ever becomes markup.

import { kicadDisplay, kicadRuns } from "../review/kicadText";
import { arcPath, emptyBox, fmt, grow, polyPath, rotate, type Box, type Pt, type Shape } from "./geometry";

export const SVG_NS = "http://www.w3.org/2000/svg";

export function el<K extends keyof SVGElementTagNameMap>(doc: Document, tag: K, attrs: Record<string, string | number | undefined> = {}): SVGElementTagNameMap[K] {
  const node = doc.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attrs)) if (value !== undefined) node.setAttribute(name, String(value));
  return node;
}

/** One shape as an element: filled areas carry `fill`, strokes carry `stroke`. */
export function shapeElement(doc: Document, shape: Shape): SVGElement {
  switch (shape.t) {
    case "circle":
      return el(doc, "circle", { cx: fmt(shape.c[0]), cy: fmt(shape.c[1]), r: fmt(shape.r), stroke: "none" });
    case "ring":
      return el(doc, "circle", { cx: fmt(shape.c[0]), cy: fmt(shape.c[1]), r: fmt(shape.r), fill: "none", "stroke-width": fmt(shape.w) });
    case "poly":
      return el(doc, "path", { d: polyPath([shape.pts, ...(shape.holes ?? [])]), "fill-rule": "evenodd", stroke: "none" });
    case "line":
      return el(doc, "line", {
        x1: fmt(shape.a[0]),
        y1: fmt(shape.a[1]),
        x2: fmt(shape.b[0]),
        y2: fmt(shape.b[1]),
        fill: "none",
        "stroke-width": fmt(shape.w),
        "stroke-linecap": "round",
      });
    case "arc":
      return el(doc, "path", { d: arcPath(shape.a, shape.m, shape.b), fill: "none", "stroke-width": fmt(shape.w), "stroke-linecap": "round" });
    case "polyline":
      return el(doc, "polyline", {
        points: shape.pts.map(([x, y]) => `${fmt(x)},${fmt(y)}`).join(" "),
        fill: "none",
        "stroke-width": fmt(shape.w),
        "stroke-linecap": "round",
        "stroke-linejoin": "round",
      });
  }
}

/** KiCad's text as its windows show it: escapes such as {slash} as their characters, ~{…}
 * (overbar), _{…} and ^{…} as spans styled as such. */
export function appendKicadText(doc: Document, target: SVGTextElement | SVGTSpanElement, source: string, size: number): void {
  for (const run of kicadRuns(source)) {
    if (!run.style) {
      target.appendChild(doc.createTextNode(run.text));
      continue;
    }
    const span = el(doc, "tspan", run.style === "over" ? { "text-decoration": "overline" } : { "baseline-shift": run.style === "sub" ? "sub" : "super", "font-size": fmt(size * 0.7) });
    span.textContent = run.text;
    target.appendChild(span);
  }
}

/** Read from either side, as KiCad draws text: never upside down. */
function uprightTurn(angle: number): number {
  const turn = ((angle % 360) + 360) % 360;
  return turn > 90 && turn <= 270 ? turn - 180 : turn;
}

/** About where `textElement` draws: the text's lines as wide as an average sans-serif glyph
 * makes them (fonts differ; callers leave a margin). */
export function textBox(source: string, x: number, y: number, angle: number, size: number, justify: string[] = [], mirror = false, box: Box = emptyBox()): Box {
  const lines = source.split("\n");
  const width = Math.max(...lines.map((line) => kicadDisplay(line).length)) * size * 1.35 * 0.62;
  const height = lines.length * size * 1.6;
  const [x0, x1] = justify.includes("left") ? [0, width] : justify.includes("right") ? [-width, 0] : [-width / 2, width / 2];
  const [y0, y1] = justify.includes("top") ? [0, height] : justify.includes("bottom") ? [-height, 0] : [-size, height - size];
  const turn = uprightTurn(angle);
  for (const corner of [[x0, y0], [x1, y0], [x0, y1], [x1, y1]] as Pt[]) {
    const [cx, cy] = rotate([mirror ? -corner[0] : corner[0], corner[1]], turn);
    grow(box, [x + cx, y + cy]);
  }
  return box;
}

/** A text at (x, y) turned by `angle` (screen counter-clockwise), drawn in a font `size` high. */
export function textElement(
  doc: Document,
  source: string,
  x: number,
  y: number,
  angle: number,
  size: number,
  justify: string[] = [],
  mirror = false,
): SVGTextElement {
  const turn = uprightTurn(angle);
  const anchor = justify.includes("left") ? "start" : justify.includes("right") ? "end" : "middle";
  const baseline = justify.includes("top") ? "hanging" : justify.includes("bottom") ? "alphabetic" : "central";
  const transform = `translate(${fmt(x)} ${fmt(y)})${turn ? ` rotate(${fmt(-turn)})` : ""}${mirror ? " scale(-1 1)" : ""}`;
  const node = el(doc, "text", {
    transform,
    "font-size": fmt(size * 1.35),
    "text-anchor": anchor,
    "dominant-baseline": baseline,
    stroke: "none",
  });
  const lines = source.split("\n");
  if (lines.length === 1) appendKicadText(doc, node, source, size);
  else
    lines.forEach((line, i) => {
      const span = el(doc, "tspan", { x: 0, dy: i === 0 ? 0 : fmt(size * 1.6) });
      appendKicadText(doc, span, line, size);
      node.appendChild(span);
    });
  return node;
}
