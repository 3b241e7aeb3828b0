// Build step: the entry page for a start with a kept first frame. It is the built page with its
// stylesheets written into it, the interface's entry script preloaded (after them) instead of
// run, and a small inline script that imports the entry once the page has loaded and its first
// frame has been painted. So the page needs no other file before its first frame, and the kept
// frame is on screen before the entry's parse and first run. The native side serves it with the
// frame in place.

import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Plugin } from "vite";

export const KEPT_FRAME_PAGE = "kept-frame.html";
/** The id of the page's loader script, by which a test tells the kept page from the built one. */
export const KEPT_FRAME_LOADER_ID = "kept-frame-loader";

const ENTRY_SCRIPT = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
const STYLESHEET = /<link rel="stylesheet" crossorigin href="([^"]+)">/g;
const ROOT = '<div id="root"></div>';
// A url() that would resolve against the page instead of the stylesheet's own folder.
const RELATIVE_URL = /url\(\s*["']?(?![/"']|data:|#)/;

/** The stylesheet's text as a style element in its place; one that cannot move into the page fails the build. */
function inlineStyle(href: string, css: string): string {
  if (/<\/style/i.test(css)) throw new Error(`The stylesheet ${href} holds a closing style tag`);
  if (RELATIVE_URL.test(css)) throw new Error(`The stylesheet ${href} names a file by a relative url()`);
  return `<style>${css}</style>`;
}

/**
 * The kept-frame page from the built page; `readAsset` gives the text of a file the page names
 * (by its path from the site's root). A page of another shape fails the build.
 */
export function keptFramePage(html: string, readAsset: (path: string) => string): string {
  const entry = ENTRY_SCRIPT.exec(html);
  if (!entry) throw new Error("The built page has no entry script to start after the first paint");
  if (html.split(ROOT).length !== 2) throw new Error("The built page needs exactly one empty root element");
  if (!html.includes("</body>")) throw new Error("The built page has no body end");
  const loader = `addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(() => import(${JSON.stringify(entry[1])}))));`;
  const lines = html.split("\n").filter((line) => line.trim() !== entry[0]);
  return lines
    .join("\n")
    .replace(entry[0], "")
    .replace(STYLESHEET, (_, href: string) => inlineStyle(href, readAsset(href)))
    .replace(
      "</body>",
      `  <link rel="modulepreload" crossorigin href="${entry[1]}">\n    <script id="${KEPT_FRAME_LOADER_ID}">${loader}</script>\n  </body>`,
    );
}

/** Writes it beside the built page when the build ends. */
export function keptFramePages(): Plugin {
  let outDir = "";
  return {
    name: "brindlex-kept-frame-page",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      const read = (path: string) => readFileSync(join(outDir, path.replace(/^\/+/, "")), "utf8");
      writeFileSync(join(outDir, KEPT_FRAME_PAGE), keptFramePage(read("index.html"), read));
    },
  };
}
