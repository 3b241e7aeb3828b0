import { describe, expect, it } from "vitest";
import { KEPT_FRAME_LOADER_ID, entryPage, keptFramePage } from "./entryPages";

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

const CSS = ".app{display:grid}.mark{background:url(/assets/mark-1.svg)}";
const assets = (files: Record<string, string>) => (path: string) => {
  if (!(path in files)) throw new Error(`no file ${path}`);
  return files[path];
};

describe("the page as built", () => {
  it("preloads the entry at the body's end and imports it at the load, its stylesheet linked as built", () => {
    const page = entryPage(BUILT);
    expect(page).not.toContain('<script type="module"');
    expect(page).toContain(
      '    <title>Brindlex</title>\n    <link rel="modulepreload" crossorigin href="/assets/shared-Cd34.js">\n    <link rel="stylesheet" crossorigin href="/assets/index-Ef56.css">\n  </head>',
    );
    expect(page).toMatch(
      /<div id="root"><\/div>\s*<link rel="modulepreload" crossorigin href="\/assets\/index-Ab12.js">\s*<script id="entry-loader">addEventListener\("load", \(\) => import\("\/assets\/index-Ab12.js"\)\);<\/script>\s*<\/body>/,
    );
  });

  it("fails the build for a page without an entry script", () => {
    expect(() => entryPage(BUILT.replace(/<script type="module"[^\n]*\n/, ""))).toThrow("no entry script");
  });
});

describe("the kept-frame page", () => {
  it("writes the stylesheet in, preloads the entry instead of running it and starts it from an inline script", () => {
    const page = keptFramePage(BUILT, assets({ "/assets/index-Ef56.css": CSS }));
    expect(page).not.toContain('<script type="module"');
    expect(page).not.toContain('rel="stylesheet"');
    // The stylesheet's text in its place, after the shared chunk's preload, as built.
    expect(page).toContain(
      `    <title>Brindlex</title>\n    <link rel="modulepreload" crossorigin href="/assets/shared-Cd34.js">\n    <style>${CSS}</style>\n  </head>`,
    );
    // The entry's fetch starts after the page's head; the loader is the last thing on the page.
    const loader = new RegExp(
      `<div id="root"></div>\\s*<link rel="modulepreload" crossorigin href="/assets/index-Ab12.js">\\s*` +
        `<script id="${KEPT_FRAME_LOADER_ID}">addEventListener\\("load", [^<]*import\\("/assets/index-Ab12.js"\\)[^<]*</script>\\s*</body>`,
    );
    expect(page).toMatch(loader);
  });

  it.each([
    ["no entry script", BUILT.replace(/<script type="module"[^\n]*\n/, ""), CSS, "no entry script"],
    ["two roots", BUILT.replace('<div id="root"></div>', '<div id="root"></div><div id="root"></div>'), CSS, "exactly one empty root"],
    ["a root with content", BUILT.replace('<div id="root"></div>', '<div id="root">x</div>'), CSS, "exactly one empty root"],
    ["a stylesheet that closes the style element", BUILT, 'a::after{content:"</style>"}', "closing style tag"],
    ["a stylesheet with a relative url()", BUILT, ".a{background:url(mark-1.svg)}", "relative url()"],
    ["a stylesheet with a quoted relative url()", BUILT, '.a{background:url( "../mark-1.svg")}', "relative url()"],
  ])("fails the build for a page with %s", (_, html, css, message) => {
    expect(() => keptFramePage(html, assets({ "/assets/index-Ef56.css": css }))).toThrow(message);
  });

  it("keeps urls that resolve the same from the page", () => {
    const css = `.a{background:url("/assets/a.svg")}.b{mask:url(data:image/svg+xml,x)}.c{filter:url(#f)}`;
    expect(keptFramePage(BUILT, assets({ "/assets/index-Ef56.css": css }))).toContain(`<style>${css}</style>`);
  });
});
