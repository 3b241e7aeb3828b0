// The colour themes and the colour arithmetic every derived colour is made with. Applying a
// theme to the page builds on these.

export interface Theme {
  name: string;
  light: boolean;
  bg: string;
  panel: string;
  raised: string;
  pop: string;
  input: string;
  ink: string;
  secondary: string;
  muted: string;
  faint: string;
  accent: string;
  blue: string;
  purple: string;
  cyan: string;
  add: string;
  del: string;
  warn: string;
}

type Row = [string, string, boolean, ...string[]];

// id, name, light, then bg panel raised pop input ink secondary muted faint accent blue purple cyan add del warn.
const ROWS: Row[] = [
  ["orbit", "Orbit", false, "#15171d", "#111318", "#1e212a", "#222630", "#11141a", "#edf0f8", "#c2c8d6", "#9ca5b8", "#858fa3", "#a7bcff", "#93c8ff", "#c6adfa", "#76d5d8", "#87d6ae", "#fa969b", "#eac188"],
  ["graphite", "Graphite", false, "#0c0c0e", "#111113", "#19191d", "#202024", "#0a0a0d", "#f0f0f2", "#c2c2c7", "#a3a3ab", "#8b8b94", "#c8ddce", "#a0c1e8", "#c7afe6", "#8acdd0", "#8dcca0", "#ef9090", "#e4bf87"],
  ["spruce", "Spruce", false, "#10201f", "#0b1817", "#182d2b", "#1b3330", "#0c1b1a", "#e0f2ee", "#b6d1cc", "#92b3ae", "#80a29b", "#7bdbbe", "#89c8ed", "#c7b4f6", "#8adbd7", "#9fde9f", "#fc9892", "#ead08e"],
  ["ember", "Ember", false, "#211b21", "#1b161c", "#2e252e", "#352a35", "#1d171e", "#f7e9e8", "#d8c1c7", "#b39da9", "#a38e9d", "#ffb195", "#b9befc", "#e9abd1", "#92d3d2", "#afd7a1", "#ff939f", "#efd08c"],
  ["glacier", "Glacier", true, "#fbfcff", "#eff2f8", "#ffffff", "#ffffff", "#f3f6fb", "#1e273c", "#404c65", "#56647e", "#5f6d86", "#335bcc", "#1a5cb6", "#7d3aa4", "#096779", "#137247", "#b63246", "#94611a"],
  ["linen", "Linen", true, "#faf8f3", "#f0eee7", "#fffefa", "#fffefa", "#f6f3ec", "#2b302f", "#424d4c", "#5c6561", "#646d69", "#146958", "#255c96", "#824986", "#0d6e78", "#286b34", "#ac383c", "#925519"],
];

const COLOURS = ["bg", "panel", "raised", "pop", "input", "ink", "secondary", "muted", "faint", "accent", "blue", "purple", "cyan", "add", "del", "warn"] as const;

/** Theme ids in display order. */
export const THEME_IDS: readonly string[] = ROWS.map((row) => row[0]);

export const THEMES: Readonly<Record<string, Theme>> = Object.fromEntries(
  ROWS.map(([id, name, light, ...colours]) => [
    id,
    { name, light, ...Object.fromEntries(COLOURS.map((key, i) => [key, colours[i]])) } as Theme,
  ]),
);

const DEFAULT_THEME = "orbit";

/** "system" follows the appearance; an unknown id falls back to "orbit". */
export function resolveTheme(setting: string, systemIsLight: boolean): string {
  if (setting === "system") return systemIsLight ? "glacier" : DEFAULT_THEME;
  return Object.hasOwn(THEMES, setting) ? setting : DEFAULT_THEME;
}

const hex2 = (value: number) => Math.round(value).toString(16).padStart(2, "0");

/** The colour with two hex digits of alpha appended (a × 255, rounded). */
export function withAlpha(colour: string, alpha: number): string {
  return colour + hex2(Math.min(1, Math.max(0, alpha)) * 255);
}

function channels(colour: string): [number, number, number] {
  const value = colour.replace(/^#/, "");
  return [0, 2, 4].map((at) => parseInt(value.slice(at, at + 2), 16)) as [number, number, number];
}

/** Each channel c1 × (1 − w) + c2 × w, rounded. */
export function mixColour(c1: string, c2: string, weight: number): string {
  const a = channels(c1);
  const b = channels(c2);
  return "#" + a.map((channel, i) => hex2(channel * (1 - weight) + b[i] * weight)).join("");
}
