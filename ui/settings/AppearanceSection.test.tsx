// The terminal font menu of Appearance, with fonts "installed" through the 2D canvas the font
// detection measures with: a family that is there changes the width of the sample text.

import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { KeyPlatform } from "../shell/keys";

// Widths of the sample text per family; the default monospace font here is DejaVu Sans Mono, so
// it measures the same as "monospace" and only the other generic families tell it apart.
const WIDTH: Record<string, number> = { monospace: 480, serif: 520, "sans-serif": 500, "DejaVu Sans Mono": 480 };

function installFonts(installed: readonly string[]) {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function () {
    let font = "";
    return {
      set font(value: string) {
        font = value;
      },
      get font() {
        return font;
      },
      // The first family of the list that is there draws the text: a named one when installed,
      // a generic one always.
      measureText: () => {
        const families = font.replace(/^\S+\s+/, "").split(",").map((family) => family.trim());
        const used = (families.find((family) => !family.startsWith('"') || installed.includes(family.slice(1, -1))) ?? "monospace").replace(/"/g, "");
        return { width: WIDTH[used] ?? 490 + used.length };
      },
    } as unknown as CanvasRenderingContext2D;
  } as never);
}

async function renderSection(platform: KeyPlatform, installed: readonly string[], terminalFont = "") {
  installFonts(installed);
  // Detection runs once per page: fresh modules per case.
  vi.resetModules();
  (await import("../shell/keys")).setKeyPlatform(platform);
  const store = await import("../shell/workspace/store");
  store.setWorkspace({ settings: { ...store.getWorkspace().settings, terminalFont } });
  const { AppearanceSection } = await import("./AppearanceSection");
  render(<AppearanceSection />);
  const menu = screen.getByRole("combobox", { name: "Terminal font" }) as HTMLSelectElement;
  return { menu, options: [...menu.options].map((option) => option.textContent), store };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the terminal font menu", () => {
  it.each<[string, KeyPlatform, string[], string[]]>([
    ["a Nerd Font installed", "linux", ["Hack Nerd Font Mono", "DejaVu Sans Mono"], ["Automatic (Hack Nerd Font Mono)", "Hack Nerd Font Mono", "DejaVu Sans Mono"]],
    ["two of them, in the candidates' order", "linux", ["Symbols Nerd Font", "MesloLGS NF", "DejaVu Sans Mono"], ["Automatic (MesloLGS NF)", "MesloLGS NF", "Symbols Nerd Font", "DejaVu Sans Mono"]],
    ["none, on a desktop with both Linux families", "linux", ["DejaVu Sans Mono", "Liberation Mono"], ["Automatic", "DejaVu Sans Mono", "Liberation Mono"]],
    ["none, on a bare machine", "linux", ["DejaVu Sans Mono"], ["Automatic", "DejaVu Sans Mono"]],
    ["none, on a Mac", "mac", ["SF Mono", "Menlo"], ["Automatic", "SF Mono", "Menlo"]],
  ])("with %s", async (_name, platform, installed, options) => {
    expect((await renderSection(platform, installed)).options).toEqual(options);
  });

  it("keeps a chosen font that is not offered here, and a choice reaches the setting and the sample", async () => {
    const { menu, options, store } = await renderSection("linux", ["DejaVu Sans Mono"], "Menlo");
    expect(options).toEqual(["Automatic", "DejaVu Sans Mono", "Menlo"]);
    expect(menu.value).toBe("Menlo");
    fireEvent.change(menu, { target: { value: "DejaVu Sans Mono" } });
    expect(store.getWorkspace().settings.terminalFont).toBe("DejaVu Sans Mono");
    const sample = document.querySelector(".settings-font-sample") as HTMLElement;
    expect(sample.style.fontFamily.startsWith('"DejaVu Sans Mono"')).toBe(true);
  });
});
