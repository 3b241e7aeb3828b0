// The tree's glyphs: one element per icon, drawn in the colour of its kind with exactly the SVG
// of the icon set's own component for that kind.

import { cleanup, render } from "@testing-library/react";
import { File, FileText, Folder, FolderOpen, Hammer, KeyRound, Braces } from "lucide-react";
import type { ReactElement } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { FileGlyph, FolderGlyph } from "./icons";

afterEach(cleanup);

/** The SVG markup a glyph element is masked with, from the style rule of its class. */
function maskedSvg(element: HTMLElement): string {
  const rules = [...document.querySelectorAll("style[data-glyphs]")].map((style) => style.textContent ?? "").join("\n");
  const name = [...element.classList].find((c) => c.startsWith("file-glyph-"));
  const rule = rules.split("\n").find((line) => line.startsWith(`.${name} `));
  const url = /mask-image: url\("data:image\/svg\+xml,([^"]+)"\)/.exec(rule ?? "")?.[1];
  return decodeURIComponent(url ?? "");
}

const drawn = (icon: ReactElement) => render(icon).container.innerHTML;

describe("file glyphs", () => {
  it.each([
    { name: ".env.local", glyph: <KeyRound size={24} />, colour: "warn" },
    { name: "README", glyph: <FileText size={24} />, colour: "blue" },
    { name: "Makefile", glyph: <Hammer size={24} />, colour: "text-3" },
    { name: "main.ts", glyph: <Braces size={24} />, colour: "blue" },
    { name: "notes.unknown", glyph: <File size={24} />, colour: "text-4" },
  ])("$name", ({ name, glyph, colour }) => {
    const element = render(<FileGlyph name={name} size={12} />).container.firstElementChild as HTMLElement;
    expect(element.tagName).toBe("SPAN");
    expect(element.childElementCount).toBe(0);
    expect(element.getAttribute("aria-hidden")).toBe("true");
    expect(element.style.color).toBe(`var(--${colour})`);
    expect(element.style.width).toBe("12px");
    expect(maskedSvg(element)).toBe(drawn(glyph));
  });

  it("draws open and closed folders", () => {
    const closed = render(<FolderGlyph open={false} />).container.firstElementChild as HTMLElement;
    const open = render(<FolderGlyph open />).container.firstElementChild as HTMLElement;
    expect(maskedSvg(closed)).toBe(drawn(<Folder size={24} />));
    expect(maskedSvg(open)).toBe(drawn(<FolderOpen size={24} />));
    expect(closed.style.color).toBe("var(--text-3)");
  });
});
