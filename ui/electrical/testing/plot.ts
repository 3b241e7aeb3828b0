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
