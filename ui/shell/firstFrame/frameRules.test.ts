import { describe, expect, it } from "vitest";
import { frameRules, interfaceSheets } from "./frameRules";

function sheetOf(css: string): CSSStyleSheet {
  const style = document.createElement("style");
  style.textContent = css;
  document.head.append(style);
  const sheet = style.sheet!;
  style.remove();
  return sheet;
}

const FRAME =
  '<div class="app"><aside class="sidebar"><button class="new">New</button><input class="search"></aside>' +
  '<main class="welcome"><h1>Brindlex</h1></main></div>';
const ATTRIBUTES: [string, string][] = [["class", "native-window platform-linux"], ["data-theme", "orbit"]];

const rulesOf = (css: string) => frameRules([sheetOf(css)], ATTRIBUTES, FRAME);

describe("the kept frame's rules", () => {
  it("keeps the rules that can match the frame, in their order, and leaves the others out", () => {
    const rules = rulesOf(
      ":root { --bg: #111; } .thread-view { color: red; } html.platform-linux .app { display: grid; } " +
        ".settings-dialog { color: blue; } #root > .app { min-height: 100%; } .sidebar .new { color: green; }",
    );
    expect(rules.split("\n")).toEqual([
      ":root { --bg: #111; }",
      "html.platform-linux .app { display: grid; }",
      "#root > .app { min-height: 100%; }",
      ".sidebar .new { color: green; }",
    ]);
  });

  it.each([
    ["the pointer over it", ".new:hover { color: white; }"],
    ["focus", ".search:focus-visible { outline: 2px solid; }"],
    ["a pseudo-element", ".new::before { content: \"+\"; }"],
    ["an old pseudo-element", ".new:after { content: \"\"; }"],
    ["the placeholder", ".search::placeholder { color: gray; }"],
    ["a scrollbar alone", "::-webkit-scrollbar { width: 8px; }"],
    ["a state inside :not()", ".new:not(:hover) { opacity: 0.9; }"],
    ["a list where one selector matches", ".gone, .welcome h1 { font-size: 20px; }"],
  ])("keeps a rule the frame may be drawn with: %s", (_, css) => {
    expect(rulesOf(css)).not.toBe("");
  });

  it.each([
    ["a state of another element", ".gone:hover { color: white; }"],
    ["a pseudo-element of another element", ".gone::before { content: \"\"; }"],
    ["the theme the frame is not drawn in", "[data-theme=\"paper\"] .app { color: black; }"],
  ])("leaves out %s", (_, css) => {
    expect(rulesOf(css)).toBe("");
  });

  it("keeps a media query around its kept rules and drops one with none", () => {
    const rules = rulesOf("@media (max-width: 600px) { .sidebar { display: none; } .gone { color: red; } } @media print { .gone { color: red; } }");
    expect(rules).toMatch(/^@media \(max-width: 600px\) \{\n\.sidebar \{ display: none; \}\n\}$/);
  });

  it("keeps font faces and keyframes whole", () => {
    const rules = rulesOf("@font-face { font-family: Mark; src: url(\"/assets/mark.woff2\"); } @keyframes spin { to { transform: rotate(1turn); } }");
    expect(rules).toContain("@font-face");
    expect(rules).toContain("@keyframes spin");
  });

  it("matches against the frame, not the page it was taken from", () => {
    document.body.innerHTML = '<div class="thread-view"></div>';
    expect(rulesOf(".thread-view { color: red; }")).toBe("");
    document.body.innerHTML = "";
  });

  it("gives no sheets while a linked stylesheet has not loaded", () => {
    const doc = document.implementation.createHTMLDocument("");
    expect(interfaceSheets(doc)).toEqual([]);
    const link = doc.createElement("link");
    link.rel = "stylesheet";
    link.href = "/assets/index.css";
    doc.head.append(link);
    expect(interfaceSheets(doc)).toBeNull();
  });
});
