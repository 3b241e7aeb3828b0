import { describe, expect, it } from "vitest";
import { entryPage, inlineStylesheets } from "./entryPage";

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

describe("the head's stylesheets written into the page", () => {
  const sheets: Record<string, string> = { "/assets/index-Ef56.css": ".a{color:red}\n", "/assets/more-Gh78.css": ".b{background:url(/assets/x.svg)}" };
  const read = (href: string) => {
    if (!(href in sheets)) throw new Error(`no ${href}`);
    return sheets[href];
  };

  it("puts each sheet in its link's place, after a disabled link that still names it", () => {
    const built = BUILT.replace("</head>", '  <link rel="stylesheet" crossorigin href="/assets/more-Gh78.css">\n  </head>');
    const { html, inlined } = inlineStylesheets(built, read);
    expect(inlined).toEqual(["/assets/index-Ef56.css", "/assets/more-Gh78.css"]);
    expect(html).not.toContain("crossorigin href=\"/assets/index-Ef56.css\"");
    expect(html).toContain(
      '<link rel="stylesheet" href="/assets/index-Ef56.css" disabled>\n    <style data-href="/assets/index-Ef56.css">.a{color:red}</style>\n    ' +
        '<link rel="stylesheet" href="/assets/more-Gh78.css" disabled>\n    <style data-href="/assets/more-Gh78.css">.b{background:url(/assets/x.svg)}</style>\n  </head>',
    );
    // The rest of the page is the built one, so the entry step still finds what it rewrites.
    expect(html.replace(/<link rel="stylesheet" href[^]*?<\/style>\n\s*/g, "")).toBe(
      built.replace(/<link rel="stylesheet" crossorigin[^\n]*\n\s*/g, ""),
    );
    expect(() => entryPage(html, "")).not.toThrow();
  });

  it("leaves a stylesheet linked from the body alone", () => {
    const built = BUILT.replace("</body>", '<link rel="stylesheet" crossorigin href="/assets/late.css">\n  </body>');
    const { html, inlined } = inlineStylesheets(built, read);
    expect(inlined).toEqual(["/assets/index-Ef56.css"]);
    expect(html).toContain('<link rel="stylesheet" crossorigin href="/assets/late.css">');
  });

  it.each([
    ["a style end tag", '.a::after{content:"</STYLE>"}', "holds a style end tag"],
    ["an import", '@import "other.css";', "imports another sheet"],
    ["a relative reference", ".a{background:url( 'img/x.png' )}", "refers to img/x.png relative to its own address"],
  ])("fails the build for a sheet with %s", (_, css, message) => {
    expect(() => inlineStylesheets(BUILT, () => css)).toThrow(message);
  });

  it("keeps references that do not depend on the sheet's address", () => {
    const css = '.a{background:url(data:image/png;base64,AAAA)}.b{mask:url("#m")}.c{background:url(https://x.test/y.png)}';
    expect(inlineStylesheets(BUILT, () => css).html).toContain(`<style data-href="/assets/index-Ef56.css">${css}</style>`);
  });
});
