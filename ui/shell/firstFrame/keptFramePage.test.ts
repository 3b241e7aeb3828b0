import { describe, expect, it } from "vitest";
import { keptFramePage } from "./keptFramePage";

const BUILT = `<!doctype html>
<html lang="en" class="native-window">
  <head>
    <title>Brindlex</title>
    <script type="module" crossorigin src="/assets/index-Ab12.js"></script>
    <link rel="modulepreload" crossorigin href="/assets/shared-Cd34.js">
    <link rel="stylesheet" crossorigin href="/assets/index-Ef56.css">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
`;

describe("the kept-frame page", () => {
  it("preloads the entry instead of running it, and starts it from a classic script at the body's end", () => {
    const { page, loader } = keptFramePage(BUILT);
    expect(page).not.toContain('<script type="module"');
    expect(page).toContain("    <title>Brindlex</title>\n    <link rel=\"modulepreload\" crossorigin href=\"/assets/shared-Cd34.js\">");
    // Everything else as built: the shared chunk's preload, the stylesheet, the empty root.
    expect(page).toContain('<link rel="modulepreload" crossorigin href="/assets/shared-Cd34.js">');
    expect(page).toContain('<link rel="stylesheet" crossorigin href="/assets/index-Ef56.css">');
    // The entry's fetch starts after the stylesheet's: its preload comes after the root.
    expect(page).toMatch(/<div id="root"><\/div>\s*<link rel="modulepreload" crossorigin href="\/assets\/index-Ab12.js">\s*<script src="\/kept-frame.js"><\/script>\s*<\/body>/);
    expect(loader).toContain('import("/assets/index-Ab12.js")');
    expect(loader).toMatch(/^addEventListener\("load", /m);
  });

  it.each([
    ["no entry script", BUILT.replace(/<script type="module"[^\n]*\n/, ""), "no entry script"],
    ["two roots", BUILT.replace("<div id=\"root\"></div>", '<div id="root"></div><div id="root"></div>'), "exactly one empty root"],
    ["a root with content", BUILT.replace("<div id=\"root\"></div>", '<div id="root">x</div>'), "exactly one empty root"],
  ])("fails the build for a page with %s", (_, html, message) => {
    expect(() => keptFramePage(html)).toThrow(message);
  });
});
