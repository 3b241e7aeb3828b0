// The terminal's font family: the chosen font (the setting, else the first Nerd Font found),
// the fallback families, and the symbols font when one is installed; and which other named
// families are installed, measured the same way, for the settings' font menu.

export const FONT_CANDIDATES: readonly string[] = [
  "MesloLGS NF",
  "MesloLGS Nerd Font Mono",
  "MesloLGM Nerd Font Mono",
  "MesloLGL Nerd Font Mono",
  "JetBrainsMono Nerd Font Mono",
  "JetBrainsMono NFM",
  "FiraCode Nerd Font Mono",
  "Hack Nerd Font Mono",
  "CaskaydiaCove Nerd Font Mono",
  "CaskaydiaMono Nerd Font Mono",
  "SauceCodePro Nerd Font Mono",
  "GeistMono Nerd Font Mono",
  "Iosevka Nerd Font Mono",
  "UbuntuMono Nerd Font Mono",
  "Symbols Nerd Font Mono",
  "Symbols Nerd Font",
];

export const FALLBACK_FAMILIES: readonly string[] = ['"SF Mono"', '"JetBrains Mono"', "Menlo", "monospace"];

const SAMPLE = "mmmmmmmmmlliWW@#";
const GENERIC = ["monospace", "serif", "sans-serif"];

/** Measures text width in a family (2D canvas); undefined when nothing can measure. */
export type Measure = (font: string) => number | undefined;

function canvasMeasure(): Measure {
  const context = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
  return (font) => {
    if (!context) return undefined;
    context.font = font;
    return context.measureText(SAMPLE).width;
  };
}

/** The installed candidates, in their order: a font is there when it changes the width. */
export function availableFonts(measure: Measure, candidates: readonly string[] = FONT_CANDIDATES): string[] {
  return candidates.filter((name) =>
    GENERIC.some((generic) => {
      const alone = measure(`40px ${generic}`);
      const withFont = measure(`40px "${name}", ${generic}`);
      return alone !== undefined && withFont !== undefined && alone !== withFont;
    }),
  );
}

let detected: string[] | undefined;

/** Computed once. */
export function detectedTerminalFonts(): string[] {
  detected ??= availableFonts(canvasMeasure());
  return detected;
}

const measured = new Map<string, boolean>();

/** The named families that are installed, measured as the candidates are (once per name). */
export function installedFonts(names: readonly string[]): string[] {
  const unknown = names.filter((name) => !measured.has(name));
  if (unknown.length > 0) {
    const found = new Set(availableFonts(canvasMeasure(), unknown));
    for (const name of unknown) measured.set(name, found.has(name));
  }
  return names.filter((name) => measured.get(name));
}

export function terminalFontFamily(setting: string, available: readonly string[] = detectedTerminalFonts()): string {
  const chosen = setting.trim() || available[0] || "";
  const families = chosen ? [`"${chosen.replaceAll('"', "")}"`, ...FALLBACK_FAMILIES] : [...FALLBACK_FAMILIES];
  if (!chosen.startsWith("Symbols") && available.some((name) => name.startsWith("Symbols"))) families.push('"Symbols Nerd Font Mono"');
  return families.join(", ");
}
