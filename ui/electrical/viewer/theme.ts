// The viewer's colours for the interface's light and dark themes.

export type ViewerTheme = "light" | "dark";

export type Palette = {
  background: string;
  board: Record<string, string>;
  innerCopper: string[];
  userLayer: string;
  hole: string;
  highlight: string;
  sheet: { line: string; body: string; wire: string; bus: string; junction: string; text: string; label: string; pin: string; sheet: string; noConnect: string };
  gerber: Record<string, string>;
};

const DARK: Palette = {
  background: "#0b1520",
  board: {
    "F.Cu": "#c8423c",
    "B.Cu": "#4d7fc4",
    "F.SilkS": "#f2eda1",
    "B.SilkS": "#e8b2a7",
    "F.Mask": "#d864ff",
    "B.Mask": "#02ffee",
    "F.Paste": "#b4a0a0",
    "B.Paste": "#00c2c2",
    "F.Adhes": "#8000ff",
    "B.Adhes": "#0000ff",
    "F.CrtYd": "#ff26e2",
    "B.CrtYd": "#26e9ff",
    "F.Fab": "#afafaf",
    "B.Fab": "#5858ff",
    "Edge.Cuts": "#d0d2cd",
    Margin: "#ff26e2",
    "Dwgs.User": "#c2c2c2",
    "Cmts.User": "#5994dc",
    "Eco1.User": "#b4dbd2",
    "Eco2.User": "#d8c852",
  },
  innerCopper: ["#7fc87f", "#ce7d2c", "#4fcbcb", "#db628b", "#a7a5c6", "#28cc28"],
  userLayer: "#c2c2c2",
  hole: "#0b1520",
  highlight: "#ffffff",
  sheet: { line: "#c5c56b", body: "#3b3b1f", wire: "#4ec24e", bus: "#6b8ee0", junction: "#4ec24e", text: "#d6d6d6", label: "#e0e0e0", pin: "#d46a6a", sheet: "#c890ff", noConnect: "#6b8ee0" },
  gerber: { copperTop: "#c8423c", copperBottom: "#4d7fc4", copperInner: "#7fc87f", mask: "#2fa04f", silk: "#f2eda1", paste: "#b4a0a0", profile: "#d0d2cd", drill: "#e8e8e8", other: "#a0a0a0" },
};

const LIGHT: Palette = {
  background: "#f7f7f2",
  board: {
    ...DARK.board,
    "F.Cu": "#b8322c",
    "B.Cu": "#2f62b0",
    "F.SilkS": "#4a4a35",
    "B.SilkS": "#8a5a50",
    "F.Fab": "#8a8a8a",
    "Edge.Cuts": "#4a4c47",
    "Dwgs.User": "#7a7a7a",
  },
  innerCopper: ["#3f9a3f", "#b0641a", "#2a9a9a", "#b84470", "#7674a0", "#1a9a1a"],
  userLayer: "#7a7a7a",
  hole: "#f7f7f2",
  highlight: "#000000",
  sheet: { line: "#840000", body: "#ffffc2", wire: "#008400", bus: "#000084", junction: "#008400", text: "#000084", label: "#000000", pin: "#840000", sheet: "#840084", noConnect: "#000084" },
  gerber: { copperTop: "#b8322c", copperBottom: "#2f62b0", copperInner: "#3f9a3f", mask: "#1f7a3a", silk: "#4a4a35", paste: "#8a7a7a", profile: "#4a4c47", drill: "#202020", other: "#707070" },
};

export function palette(theme: ViewerTheme): Palette {
  return theme === "light" ? LIGHT : DARK;
}

export function boardLayerColour(p: Palette, name: string): string {
  const known = p.board[name];
  if (known) return known;
  const inner = /^In(\d+)\.Cu$/.exec(name);
  if (inner) return p.innerCopper[(Number(inner[1]) - 1) % p.innerCopper.length];
  return p.userLayer;
}
