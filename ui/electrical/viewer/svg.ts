// SVG building blocks. Every element is made with createElementNS and every design text goes in
// through textContent: nothing read from a design file ever becomes markup.

import { arcPath, fmt, polyPath, type Shape } from "./geometry";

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

/** KiCad's text markup made plain for display: {slash} and the like become their characters;
 * ~{…} (overbar), _{…} and ^{…} become spans styled as such. */
export function appendKicadText(doc: Document, target: SVGTextElement | SVGTSpanElement, source: string, size: number): void {
  const plain = (s: string) => s.replace(/\{slash\}/g, "/").replace(/\{backslash\}/g, "\\").replace(/\{lt\}/g, "<").replace(/\{gt\}/g, ">").replace(/\{brace\}/g, "{");
  const pattern = /([~_^])\{([^{}]*)\}/g;
  let last = 0;
  let match: RegExpExecArray | null;
  const put = (s: string, style?: "over" | "sub" | "sup") => {
    if (!s) return;
    if (!style) {
      target.appendChild(doc.createTextNode(plain(s)));
      return;
    }
    const span = el(doc, "tspan", style === "over" ? { "text-decoration": "overline" } : { "baseline-shift": style === "sub" ? "sub" : "super", "font-size": fmt(size * 0.7) });
    span.textContent = plain(s);
    target.appendChild(span);
  };
  while ((match = pattern.exec(source))) {
    put(source.slice(last, match.index));
    put(match[2], match[1] === "~" ? "over" : match[1] === "_" ? "sub" : "sup");
    last = match.index + match[0].length;
  }
  put(source.slice(last));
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
  // Read from either side, as KiCad draws text: never upside down.
  let turn = ((angle % 360) + 360) % 360;
  if (turn > 90 && turn <= 270) turn -= 180;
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
