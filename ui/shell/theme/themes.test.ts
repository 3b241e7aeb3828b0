import { describe, expect, it } from "vitest";
import { fuzzyFilter } from "../fuzzy";
import { mixColour, resolveTheme, THEME_IDS, THEMES, withAlpha } from "./themes";

describe("themes", () => {
  it("lists six themes in display order, four dark then two light", () => {
    expect(THEME_IDS).toEqual(["orbit", "graphite", "spruce", "ember", "glacier", "linen"]);
    expect(THEME_IDS.map((id) => THEMES[id].light)).toEqual([false, false, false, false, true, true]);
    expect(THEMES.glacier).toMatchObject({ name: "Glacier", bg: "#fbfcff", accent: "#335bcc", warn: "#94611a" });
    for (const id of THEME_IDS) {
      const { name: _name, light: _light, ...colours } = THEMES[id];
      expect(Object.values(colours)).toHaveLength(16);
      for (const colour of Object.values(colours)) expect(colour).toMatch(/^#[0-9a-f]{6}$/);
    }
  });

  it.each<[string, boolean, string]>([
    ["system", true, "glacier"],
    ["system", false, "orbit"],
    ["ember", true, "ember"],
    ["linen", false, "linen"],
    ["sunset", false, "orbit"],
    ["toString", false, "orbit"],
  ])("resolveTheme(%j, light %j) is %j", (setting, light, id) => {
    expect(resolveTheme(setting, light)).toBe(id);
  });

  it.each<[string, number, string]>([
    ["#ffffff", 0.085, "#ffffff16"],
    ["#213050", 0.05, "#2130500d"],
    ["#a7bcff", 0.4, "#a7bcff66"],
    ["#000000", 0, "#00000000"],
    ["#000000", 1, "#000000ff"],
  ])("withAlpha(%j, %j) is %j", (colour, alpha, expected) => {
    expect(withAlpha(colour, alpha)).toBe(expected);
  });

  it.each<[string, string, number, string]>([
    ["#000000", "#ffffff", 0.5, "#808080"],
    ["#a7bcff", "#ffffff", 0.24, "#bcccff"],
    ["#335bcc", "#000000", 0.12, "#2d50b4"],
    ["#1e212a", "#edf0f8", 0, "#1e212a"],
  ])("mixColour(%j, %j, %j) is %j", (a, b, w, expected) => {
    expect(mixColour(a, b, w)).toBe(expected);
  });
});

describe("fuzzyFilter", () => {
  const labels = ["New thread", "Toggle terminal", "Settings", "Zen mode", "Browse files", "Fork thread", "Agent usage and limits"];
  const run = (query: string, limit?: number) => fuzzyFilter(query, labels, (label) => label, limit);

  it.each<[string, string[]]>([
    ["thread", ["New thread", "Fork thread"]],
    ["SET", ["Settings", "Agent usage and limits"]],
    ["zm", ["Zen mode"]],
    ["qq", []],
  ])("%j finds %j", (query, expected) => {
    expect(run(query)).toEqual(expected);
  });

  it("ranks side-by-side letters above a scattered match", () => {
    const items = ["New thread", "Print", "Intent"];
    expect(fuzzyFilter("nt", items, (item) => item)).toEqual(["Intent", "Print", "New thread"]);
  });

  it("ranks an earlier and a shorter text first, keeping ties in order", () => {
    expect(fuzzyFilter("ab", ["xab", "ab long", "ab", "abx", "zab"], (item) => item)).toEqual(["ab", "abx", "ab long", "xab", "zab"]);
  });

  it("answers the first items unchanged for a blank query, within the limit", () => {
    expect(run("   ", 2)).toEqual(["New thread", "Toggle terminal"]);
    expect(run("e", 3)).toHaveLength(3);
  });
});
