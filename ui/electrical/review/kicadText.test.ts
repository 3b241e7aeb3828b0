import { describe, expect, it } from "vitest";
import { kicadDisplay, kicadRuns } from "./kicadText";

// What KiCad 9.0.8's ERC names a global label written as the left column (its description
// reads "Global Label '…'"), checked with kicad-cli on a schematic of such labels.
const SHOWN_BY_KICAD: [string, string][] = [
  ["A{slash}B", "A/B"],
  ["A{backslash}B", "A\\B"],
  ["A{lt}B", "A<B"],
  ["A{gt}B", "A>B"],
  ["A{colon}B", "A:B"],
  ["A{dblquote}B", 'A"B'],
  ["A{quote}B", "A'B"],
  ["A{space}B", "A B"],
  ["A{tab}B", "A\tB"],
  ["A{return}B", "A\nB"],
  ["A{comma}B", "A,B"],
  ["A{bar}B", "A|B"],
  ["A{dollar}B", "A$B"],
  ["A{brace}B", "A{B"],
  // One pass from the left: the brace made by {brace} starts nothing.
  ["A{brace}slash}B", "A{slash}B"],
  ["A{brace}B{slash}C", "A{B/C"],
  ["A{slash}{slash}B", "A//B"],
  ["X{slash}", "X/"],
  ["{slash}Y", "/Y"],
  // Not escapes: a brace never closed, and a word KiCad does not know or in another case.
  ["A{slashB", "A{slashB"],
  ["A{SLASH}B", "A{SLASH}B"],
  ["A{semicolon}B", "A{semicolon}B"],
];

describe("KiCad's escaped names", () => {
  it.each(SHOWN_BY_KICAD)("%j shows as %j", (written, shown) => {
    expect(kicadDisplay(written)).toBe(shown);
  });

  it("shows the demos' sheet-path net names as KiCad does", () => {
    expect(kicadDisplay("/VPP{slash}MCLR")).toBe("/VPP/MCLR");
    expect(kicadDisplay("/buspci.sch/P_C{slash}BE1#")).toBe("/buspci.sch/P_C/BE1#");
    expect(kicadDisplay("Net-(P3-P1)")).toBe("Net-(P3-P1)");
  });
});

describe("KiCad's text markup", () => {
  it.each<[string, ReturnType<typeof kicadRuns>]>([
    ["~{crst}{slash}out2", [{ text: "crst", style: "over" }, { text: "/out2" }]],
    ["Net-(U1-~{RESET})", [{ text: "Net-(U1-" }, { text: "RESET", style: "over" }, { text: ")" }]],
    ["~{A{slash}B}", [{ text: "A/B", style: "over" }]],
    ["V_{CC}^{2}", [{ text: "V" }, { text: "CC", style: "sub" }, { text: "2", style: "sup" }]],
    // Plain text: an underscore or tilde without a closed group is a character.
    ["VCC_3V3", [{ text: "VCC_3V3" }]],
    ["~{open", [{ text: "~{open" }]],
    ["~", [{ text: "~" }]],
  ])("%j", (written, runs) => {
    expect(kicadRuns(written)).toEqual(runs);
  });

  it("drops the markup in the plain form", () => {
    expect(kicadDisplay("~{crst}{slash}out2")).toBe("crst/out2");
  });
});
