import { describe, expect, it } from "vitest";
import { applyTheme, terminalColours, themeVariables } from "./themeApply";
import { resolveTheme } from "./themes";

describe("theme variables", () => {
  it("derives glacier's colours from its base", () => {
    const vars = themeVariables("glacier");
    expect(vars.hover).toBe("#2130500d");
    expect(vars["on-accent"]).toBe("#ffffff");
    expect(vars.border).toBe("#2130501c");
    expect(vars.shadow).toBe("#2736511e");
  });

  it("derives orbit's colours from white and its panel", () => {
    const vars = themeVariables("orbit");
    expect(vars.active).toBe("#ffffff16");
    expect(vars["on-accent"]).toBe("#111318");
    expect(vars["on-accent-border"]).toBe("#11131852");
    expect(vars["accent-hover"]).toBe("#bcccff");
    expect(vars.scrim).toBe("#04050894");
  });

  it("falls back to orbit for an unknown id", () => {
    expect(themeVariables("sepia")).toEqual(themeVariables("orbit"));
  });
});

describe("applyTheme", () => {
  it("sets the attributes, the colour scheme and every variable on the root", () => {
    const root = document.createElement("div");
    applyTheme("linen", root);
    expect(root.dataset.theme).toBe("linen");
    expect(root.dataset.scheme).toBe("light");
    expect(root.style.colorScheme).toBe("light");
    expect(root.style.getPropertyValue("--bg")).toBe("#faf8f3");
    expect(root.style.getPropertyValue("--text-4")).toBe("#646d69");
    applyTheme("spruce", root);
    expect(root.dataset.scheme).toBe("dark");
    expect(root.style.getPropertyValue("--bg")).toBe("#10201f");
  });

  it("follows the system only for the setting \"system\"", () => {
    expect(resolveTheme("system", true)).toBe("glacier");
    expect(resolveTheme("system", false)).toBe("orbit");
    expect(resolveTheme("ember", true)).toBe("ember");
  });
});

describe("terminalColours", () => {
  it("takes the theme's palette", () => {
    expect(terminalColours("glacier")).toMatchObject({ background: "#eff2f8", black: "#2a303b", white: "#e5e7eb", selectionBackground: "#335bcc4d" });
    expect(terminalColours("orbit")).toMatchObject({ black: "#14161c", white: "#c2c8d6", brightBlack: "#858fa3", cursorAccent: "#111318" });
  });
});
