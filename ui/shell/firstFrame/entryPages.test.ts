import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { KEPT_FRAME_LOADER_ID, KEPT_FRAME_RULES_ID, WELCOME_FRAME, entryPage, keptFramePage, welcomeFrameFile } from "./entryPages";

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
  it("holds an element for the frame's rules in the stylesheet's place and links the stylesheet before it starts the entry", () => {
    const page = keptFramePage(BUILT, assets({ "/assets/index-Ef56.css": CSS }));
    expect(page).not.toContain('<script type="module"');
    expect(page).not.toContain('rel="stylesheet"');
    expect(page).not.toContain(CSS);
    // The rules' element in the stylesheet's place, after the shared chunk's preload, as built.
    expect(page).toContain(
      `    <title>Brindlex</title>\n    <link rel="modulepreload" crossorigin href="/assets/shared-Cd34.js">\n    <style id="${KEPT_FRAME_RULES_ID}"></style>\n  </head>`,
    );
    // The entry's fetch starts after the page's head; the loader is the last thing on the page.
    const loader = new RegExp(
      `<div id="root"></div>\\s*<link rel="modulepreload" crossorigin href="/assets/index-Ab12.js">\\s*` +
        `<script id="${KEPT_FRAME_LOADER_ID}">addEventListener\\("load", [^<]*import\\("/assets/index-Ab12.js"\\)[^<]*</script>\\s*</body>`,
    );
    expect(page).toMatch(loader);
  });

  it("starts the entry only once the stylesheets it links have loaded, after the kept frame is on screen, and lets the frame's rules go", async () => {
    const page = keptFramePage(
      BUILT.replace("</head>", '  <link rel="stylesheet" crossorigin href="/assets/more-Gh78.css">\n  </head>'),
      assets({ "/assets/index-Ef56.css": CSS, "/assets/more-Gh78.css": ".more{}" }),
    );
    expect(page.match(/<style id/g)).toHaveLength(1);
    const loader = /<script id="kept-frame-loader">([^<]*)<\/script>/.exec(page)![1];
    const events: string[] = [];
    const links: { rel: string; href: string; crossOrigin: string; onload?: () => void }[] = [];
    const fake = {
      addEventListener: (_: string, run: () => void) => run(),
      requestAnimationFrame: (run: () => void) => (events.push("frame"), run()),
      document: {
        createElement: () => ({}) as (typeof links)[number],
        head: { append: (link: (typeof links)[number]) => links.push(link) },
        getElementById: (id: string) => ({ remove: () => events.push(`remove #${id}`) }),
      },
      load: (path: string) => events.push(`import ${path}`),
    };
    new Function(...Object.keys(fake), loader.replace(/\bimport\(/, "load("))(...Object.values(fake));
    expect(links.map((link) => [link.rel, link.href, link.crossOrigin])).toEqual([
      ["stylesheet", "/assets/index-Ef56.css", ""],
      ["stylesheet", "/assets/more-Gh78.css", ""],
    ]);
    expect(events).toEqual(["frame", "frame"]);
    links[0].onload!();
    await Promise.resolve();
    expect(events).toEqual(["frame", "frame"]);
    links[1].onload!();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(events).toEqual(["frame", "frame", `remove #${KEPT_FRAME_RULES_ID}`, "import /assets/index-Ab12.js"]);
  });

  it("for a new profile's start, starts the entry at the load without waiting for a frame", async () => {
    const page = keptFramePage(BUILT, assets({ "/assets/index-Ef56.css": CSS }), "at the load");
    const loader = /<script id="kept-frame-loader">([^<]*)<\/script>/.exec(page)![1];
    const events: string[] = [];
    const links: { onload?: () => void }[] = [];
    const fake = {
      addEventListener: (_: string, run: () => void) => run(),
      requestAnimationFrame: () => events.push("frame asked"),
      document: {
        createElement: () => ({}),
        head: { append: (link: (typeof links)[number]) => links.push(link) },
        getElementById: () => ({ remove: () => events.push("rules removed") }),
      },
      load: (path: string) => events.push(`import ${path}`),
    };
    new Function(...Object.keys(fake), loader.replace(/\bimport\(/, "load("))(...Object.values(fake));
    expect(links).toHaveLength(1);
    links[0].onload!();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(events).toEqual(["rules removed", "import /assets/index-Ab12.js"]);
    expect(page.replace(loader, "")).toBe(keptFramePage(BUILT, assets({ "/assets/index-Ef56.css": CSS })).replace(/<script id="kept-frame-loader">[^<]*/, '<script id="kept-frame-loader">'));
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

  it("takes urls that resolve the same from the page", () => {
    const css = `.a{background:url("/assets/a.svg")}.b{mask:url(data:image/svg+xml,x)}.c{filter:url(#f)}`;
    expect(() => keptFramePage(BUILT, assets({ "/assets/index-Ef56.css": css }))).not.toThrow();
  });
});

describe("the welcome frame", () => {
  it("goes out as the attributes and the root's markup of the kept source file", () => {
    const source = readFileSync(join(__dirname, WELCOME_FRAME), "utf8");
    const out = JSON.parse(welcomeFrameFile(source));
    expect(Object.keys(out)).toEqual(["attributes", "root"]);
    expect(out.attributes).toContainEqual(["class", "native-window platform-linux"]);
    expect(out.root).toContain("Add a folder to begin");
  });

  it.each([
    ["not JSON", "{"],
    ["no root", JSON.stringify({ attributes: [] })],
    ["an empty root", JSON.stringify({ attributes: [], root: "" })],
    ["an attribute without a value", JSON.stringify({ attributes: [["class"]], root: "<div></div>" })],
    ["attributes as an object", JSON.stringify({ attributes: { class: "a" }, root: "<div></div>" })],
  ])("fails the build for a file with %s", (_, text) => {
    expect(() => welcomeFrameFile(text)).toThrow();
  });
});
