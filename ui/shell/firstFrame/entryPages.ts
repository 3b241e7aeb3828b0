// Build step: the interface's two entry pages. Both preload the entry script at the body's end
// and start it from a small inline script once the page has loaded, so the page's first frame is
// drawn while the entry is fetched and parsed instead of after it:
// - the page as built (`index.html`), whose first frame is the window's backdrop, starts the
//   entry at the load;
// - the page for a start with a kept first frame (`kept-frame.html`) carries in itself, in an
//   empty style element the native side fills, the rules the kept frame is drawn with, so it
//   needs no other file before that frame. The frame after the next one, once the kept frame is
//   on screen, it links the whole stylesheets; when they have loaded it lets the frame's rules
//   go (the whole sheets style the frame the same) and starts the entry. The native side serves
//   it with the frame and its rules in place.
// Beside them go the welcome frame (`welcome-frame.json`), the frame a start with no workspace
// file yet first commits, and its page (`welcome-frame.html`), the kept page that starts the entry
// at the load: such a start is a new profile's, whose first frame takes 400 ms whatever the page
// does, and the entry need not wait for it. The frame is the real window's own first commit, kept
// in the source; the window test of a first start fails when the interface draws another.

import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Plugin } from "vite";

export const KEPT_FRAME_PAGE = "kept-frame.html";
/** The id of the kept page's loader script, by which a test tells the kept page from the built one. */
export const KEPT_FRAME_LOADER_ID = "kept-frame-loader";
const ENTRY_LOADER_ID = "entry-loader";
/** The id of the kept page's style element for the kept frame's rules, which the native side fills. */
export const KEPT_FRAME_RULES_ID = "kept-frame-rules";
export const WELCOME_FRAME = "welcome-frame.json";
export const WELCOME_FRAME_PAGE = "welcome-frame.html";

const ENTRY_SCRIPT = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
const STYLESHEET = /<link rel="stylesheet" crossorigin href="([^"]+)">/g;
const ROOT = '<div id="root"></div>';
// A url() that would resolve against the page instead of the stylesheet's own folder.
const RELATIVE_URL = /url\(\s*["']?(?![/"']|data:|#)/;

/** Fails the build for a stylesheet whose rules could not move into the page's own style element. */
function checkInlinable(href: string, css: string): void {
  if (/<\/style/i.test(css)) throw new Error(`The stylesheet ${href} holds a closing style tag`);
  if (RELATIVE_URL.test(css)) throw new Error(`The stylesheet ${href} names a file by a relative url()`);
}

/** The page with its entry preloaded at the body's end and imported by `start`, an expression of the entry's path. */
function startedByLoader(html: string, id: string, start: (entry: string) => string): string {
  const entry = ENTRY_SCRIPT.exec(html);
  if (!entry) throw new Error("The built page has no entry script to start after the first paint");
  if (html.split(ROOT).length !== 2) throw new Error("The built page needs exactly one empty root element");
  if (!html.includes("</body>")) throw new Error("The built page has no body end");
  const lines = html.split("\n").filter((line) => line.trim() !== entry[0]);
  const loader = `<script id="${id}">${start(`import(${JSON.stringify(entry[1])})`)}</script>`;
  return lines
    .join("\n")
    .replace(entry[0], "")
    .replace("</body>", () => `  <link rel="modulepreload" crossorigin href="${entry[1]}">\n    ${loader}\n  </body>`);
}

/** The page as built, with its entry started at the load. */
export function entryPage(html: string): string {
  return startedByLoader(html, ENTRY_LOADER_ID, (load) => `addEventListener("load", () => ${load});`);
}

/** When the kept page starts the entry: once its frame is on screen, or at the load. */
export type FrameStart = "after the frame" | "at the load";

/**
 * The kept-frame page from the page Vite built; `readAsset` gives the text of a file the page
 * names (by its path from the site's root). A page of another shape fails the build.
 */
export function keptFramePage(html: string, readAsset: (path: string) => string, start: FrameStart = "after the frame"): string {
  const hrefs = Array.from(html.matchAll(STYLESHEET), (link) => link[1]);
  for (const href of hrefs) checkInlinable(href, readAsset(href));
  const linked =
    `Promise.all(${JSON.stringify(hrefs)}.map((href) => new Promise((done) => { ` +
    `const link = document.createElement("link"); link.rel = "stylesheet"; link.crossOrigin = ""; link.href = href; ` +
    `link.onload = link.onerror = done; document.head.append(link); })))`;
  let first = true;
  return startedByLoader(
    html,
    KEPT_FRAME_LOADER_ID,
    (load) => {
      const takeOver = `${linked}.then(() => { document.getElementById("${KEPT_FRAME_RULES_ID}")?.remove(); return ${load}; })`;
      const started = start === "after the frame" ? `requestAnimationFrame(() => requestAnimationFrame(() => ${takeOver}))` : takeOver;
      return `addEventListener("load", () => ${started});`;
    },
  ).replace(STYLESHEET, () => {
    if (!first) return "";
    first = false;
    return `<style id="${KEPT_FRAME_RULES_ID}"></style>`;
  });
}

/** The welcome frame's file as the native side reads it; a file of another shape fails the build. */
export function welcomeFrameFile(text: string): string {
  const frame: unknown = JSON.parse(text);
  const { attributes, root } = (frame ?? {}) as { attributes?: unknown; root?: unknown };
  const pair = (value: unknown) => Array.isArray(value) && value.length === 2 && value.every((part) => typeof part === "string");
  if (!Array.isArray(attributes) || !attributes.every(pair) || typeof root !== "string" || root === "")
    throw new Error(`${WELCOME_FRAME} is not a frame: attributes as [name, value] pairs and the root's markup`);
  return JSON.stringify({ attributes, root });
}

/** Writes both pages when the build ends, the kept one beside the built one, and the welcome frame. */
export function entryPages(): Plugin {
  let outDir = "";
  let welcomeFrame = "";
  return {
    name: "brindlex-entry-pages",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
      welcomeFrame = resolve(config.root, "shell/firstFrame", WELCOME_FRAME);
    },
    closeBundle() {
      const read = (path: string) => readFileSync(join(outDir, path.replace(/^\/+/, "")), "utf8");
      const built = read("index.html");
      writeFileSync(join(outDir, KEPT_FRAME_PAGE), keptFramePage(built, read));
      writeFileSync(join(outDir, WELCOME_FRAME_PAGE), keptFramePage(built, read, "at the load"));
      writeFileSync(join(outDir, "index.html"), entryPage(built));
      writeFileSync(join(outDir, WELCOME_FRAME), welcomeFrameFile(readFileSync(welcomeFrame, "utf8")));
    },
  };
}
