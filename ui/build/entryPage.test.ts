import { describe, expect, it } from "vitest";
import { entryPage } from "./entryPage";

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

describe("the page as built", () => {
  it("sends the early reads first in the head and imports the entry at the load, nothing else changed", () => {
    const page = entryPage(BUILT, "sendReads();");
    expect(page).not.toContain('<script type="module"');
    expect(page).not.toContain("index-Ab12.js\">");
    expect(page).toContain('<head>\n    <script id="early-reads">sendReads();</script>\n    <title>Brindlex</title>');
    expect(page).toContain(
      '    <title>Brindlex</title>\n    <link rel="modulepreload" crossorigin href="/assets/shared-Cd34.js">\n    <link rel="stylesheet" crossorigin href="/assets/index-Ef56.css">\n  </head>',
    );
    expect(page).toMatch(
      /<div id="root"><\/div>\s*<script id="entry-loader">addEventListener\("load", \(\) => import\("\/assets\/index-Ab12.js"\)\);<\/script>\s*<\/body>/,
    );
  });

  it.each([
    ["no entry script", BUILT.replace(/<script type="module"[^\n]*\n/, ""), "no entry script"],
    ["two roots", BUILT.replace('<div id="root"></div>', '<div id="root"></div><div id="root"></div>'), "exactly one empty root"],
    ["a root with content", BUILT.replace('<div id="root"></div>', '<div id="root">x</div>'), "exactly one empty root"],
    ["no body end", BUILT.replace("</body>", ""), "no body end"],
    ["no title", BUILT.replace("<title>Brindlex</title>", ""), "exactly one title"],
  ])("fails the build for a page with %s", (_, html, message) => {
    expect(() => entryPage(html, "")).toThrow(message);
  });
});
