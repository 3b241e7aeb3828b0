// Build step: the entry page for a start with a kept first frame. It is the built page with the
// interface's entry script preloaded (after the stylesheet) instead of run, and a small classic
// script that imports the entry once the page has loaded and its first frame has been painted, so
// the kept frame is on screen before the entry's parse and first run. The native side serves it
// with the frame in place.

import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Plugin } from "vite";

export const KEPT_FRAME_PAGE = "kept-frame.html";
export const KEPT_FRAME_LOADER = "kept-frame.js";

const ENTRY_SCRIPT = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
const ROOT = '<div id="root"></div>';

/** The kept-frame page and its loader from the built page; a page of another shape fails the build. */
export function keptFramePage(html: string): { page: string; loader: string } {
  const entry = ENTRY_SCRIPT.exec(html);
  if (!entry) throw new Error("The built page has no entry script to start after the first paint");
  if (html.split(ROOT).length !== 2) throw new Error("The built page needs exactly one empty root element");
  if (!html.includes("</body>")) throw new Error("The built page has no body end");
  // The entry's fetch starts after the stylesheet's, which the first frame waits for.
  const lines = html.split("\n").filter((line) => line.trim() !== entry[0]);
  const page = lines
    .join("\n")
    .replace(entry[0], "")
    .replace("</body>", `  <link rel="modulepreload" crossorigin href="${entry[1]}">\n    <script src="/${KEPT_FRAME_LOADER}"></script>\n  </body>`);
  const loader =
    "// Starts the interface once the kept frame is on screen: after the load, the frame after the next one.\n" +
    `addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(() => import(${JSON.stringify(entry[1])}))));\n`;
  return { page, loader };
}

/** Writes both beside the built page when the build ends. */
export function keptFramePages(): Plugin {
  let outDir = "";
  return {
    name: "brindlex-kept-frame-page",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      const { page, loader } = keptFramePage(readFileSync(join(outDir, "index.html"), "utf8"));
      writeFileSync(join(outDir, KEPT_FRAME_PAGE), page);
      writeFileSync(join(outDir, KEPT_FRAME_LOADER), loader);
    },
  };
}
