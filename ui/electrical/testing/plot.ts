// Test support: the viewer's drawing reduced to a black and white plot of some layers, the way
// kicad-cli plots them, so the two can be rasterised and compared.

/** Only `layers` (by data-layer), black on nothing; holes in white when `holes` is set. */
export function monoPlot(svg: SVGSVGElement, layers: string[], options: { holes?: boolean; text?: boolean } = {}): string {
  const copy = svg.cloneNode(true) as SVGSVGElement;
  copy.querySelector("[data-background]")?.remove();
  copy.querySelector("style")?.remove();
  for (const group of [...copy.querySelectorAll("g[data-layer]")]) {
    const name = group.getAttribute("data-layer") ?? "";
    const keep = layers.includes(name) || (options.holes === true && name === "holes");
    if (!keep) {
      group.remove();
      continue;
    }
    const colour = name === "holes" ? "#fff" : "#000";
    group.setAttribute("fill", colour);
    group.setAttribute("stroke", colour);
    group.removeAttribute("display");
    group.removeAttribute("opacity");
  }
  if (!options.text) for (const t of [...copy.querySelectorAll("text")]) t.remove();
  const [, , w, h] = (copy.getAttribute("viewBox") ?? "0 0 1 1").split(/\s+/).map(Number);
  copy.setAttribute("width", `${w}mm`);
  copy.setAttribute("height", `${h}mm`);
  copy.removeAttribute("style");
  copy.removeAttribute("class");
  return new XMLSerializer().serializeToString(copy);
}

/** KiCad's plot without its stroked text (the viewer draws text in a font of its own). */
export function withoutStrokedText(svg: string): string {
  return svg.replace(/<g class="stroked-text">[\s\S]*?<\/g>/g, "");
}

/** A schematic drawing in black lines on the sheet's own frame (millimetres from its corner, as
 * kicad-cli plots a sheet), without text and body fills. Draw it in the light theme. */
export function monoSheet(svg: SVGSVGElement, width = 297, height = 210): string {
  const copy = svg.cloneNode(true) as SVGSVGElement;
  copy.querySelector("[data-background]")?.remove();
  copy.querySelector("style")?.remove();
  for (const t of [...copy.querySelectorAll("text")]) t.remove();
  for (const e of [...copy.querySelectorAll("*")]) {
    const stroke = e.getAttribute("stroke");
    if (stroke && stroke !== "none") e.setAttribute("stroke", "#000");
    const fill = e.getAttribute("fill");
    if (fill && fill !== "none") {
      // Body and sheet backgrounds (the light theme's) go; dots and filled outlines stay.
      const background = fill.toLowerCase() === "#ffffc2" || e.hasAttribute("fill-opacity");
      e.setAttribute("fill", background ? "none" : "#000");
    }
    e.removeAttribute("opacity");
  }
  copy.setAttribute("viewBox", `0 0 ${width} ${height}`);
  copy.setAttribute("width", `${width}mm`);
  copy.setAttribute("height", `${height}mm`);
  copy.removeAttribute("style");
  return new XMLSerializer().serializeToString(copy);
}
