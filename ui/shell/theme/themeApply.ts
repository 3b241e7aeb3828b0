// Putting a theme on the page: every colour the stylesheet uses is derived from the theme's
// base colours and set as a style variable on the root element, so switching repaints the
// whole interface without a reload. The terminal palette is derived from the same theme.

import { mixColour, resolveTheme, THEMES, withAlpha, type Theme } from "./themes";

function themeOf(id: string): Theme {
  return THEMES[resolveTheme(id, false)];
}

/** The style variables of a theme, without their leading "--". */
export function themeVariables(id: string): Record<string, string> {
  const t = themeOf(id);
  const light = t.light;
  const base = light ? "#213050" : "#ffffff";
  const onAccent = light ? "#ffffff" : t.panel;
  return {
    bg: t.bg,
    "bg-side": t.panel,
    "bg-raised": t.raised,
    "bg-pop": t.pop,
    "bg-input": t.input,
    text: t.ink,
    "text-2": t.secondary,
    "text-3": t.muted,
    "text-4": t.faint,
    hover: withAlpha(base, 0.05),
    active: withAlpha(base, 0.085),
    border: withAlpha(base, light ? 0.11 : 0.075),
    "border-2": withAlpha(base, light ? 0.16 : 0.125),
    "border-3": withAlpha(base, 0.23),
    accent: t.accent,
    "on-accent": onAccent,
    "on-accent-border": withAlpha(onAccent, 0.32),
    "accent-hover": mixColour(t.accent, light ? "#000000" : "#ffffff", light ? 0.12 : 0.24),
    "accent-pressed": mixColour(t.accent, "#000000", light ? 0.22 : 0.1),
    "button-hover": mixColour(t.raised, t.ink, 0.07),
    "button-pressed": mixColour(t.raised, t.ink, 0.12),
    "accent-dim": withAlpha(t.accent, light ? 0.09 : 0.12),
    "accent-line": withAlpha(t.accent, 0.4),
    selection: withAlpha(t.accent, 0.25),
    blue: t.blue,
    purple: t.purple,
    cyan: t.cyan,
    add: t.add,
    "add-bg": withAlpha(t.add, 0.1),
    del: t.del,
    "del-bg": withAlpha(t.del, 0.1),
    err: t.del,
    warn: t.warn,
    shadow: light ? "#2736511e" : "#00000045",
    scrim: light ? "#25314642" : "#04050894",
  };
}

/** Sets `data-theme`, `data-scheme`, the colour scheme and every style variable of the theme. */
export function applyTheme(id: string, root: HTMLElement = document.documentElement): void {
  const resolved = resolveTheme(id, false);
  const light = THEMES[resolved].light;
  root.dataset.theme = resolved;
  root.dataset.scheme = light ? "light" : "dark";
  root.style.colorScheme = light ? "light" : "dark";
  for (const [name, value] of Object.entries(themeVariables(resolved))) root.style.setProperty(`--${name}`, value);
}

export interface TerminalColours {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  black: string;
  brightBlack: string;
  white: string;
  brightWhite: string;
  red: string;
  brightRed: string;
  green: string;
  brightGreen: string;
  yellow: string;
  brightYellow: string;
  blue: string;
  brightBlue: string;
  magenta: string;
  brightMagenta: string;
  cyan: string;
  brightCyan: string;
}

export function terminalColours(id: string): TerminalColours {
  const t = themeOf(id);
  return {
    background: t.panel,
    foreground: t.ink,
    cursor: t.accent,
    cursorAccent: t.panel,
    selectionBackground: withAlpha(t.accent, 0.3),
    black: t.light ? "#2a303b" : "#14161c",
    brightBlack: t.faint,
    white: t.light ? "#e5e7eb" : t.secondary,
    brightWhite: "#ffffff",
    red: t.del,
    brightRed: t.del,
    green: t.add,
    brightGreen: t.add,
    yellow: t.warn,
    brightYellow: t.warn,
    blue: t.blue,
    brightBlue: t.blue,
    magenta: t.purple,
    brightMagenta: t.purple,
    cyan: t.cyan,
    brightCyan: t.cyan,
  };
}

/** Whether the system currently asks for a light appearance. */
export function systemIsLight(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-color-scheme: light)").matches
    : false;
}
