// Build step: the page as built starts its entry script from a small inline script once the page
// has loaded, the entry preloaded at the body's end, so the window's first frame (its backdrop)
// is drawn while the entry is fetched and parsed instead of after it. The native side admits the
// inline script by its digest in the policy served with the page.

import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Plugin } from "vite";

const ENTRY_LOADER_ID = "entry-loader";
const ENTRY_SCRIPT = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
const ROOT = '<div id="root"></div>';

/** The page with its entry preloaded at the body's end and imported at the load; a page of another shape fails the build. */
export function entryPage(html: string): string {
  const entry = ENTRY_SCRIPT.exec(html);
  if (!entry) throw new Error("The built page has no entry script to start after the first paint");
  if (html.split(ROOT).length !== 2) throw new Error("The built page needs exactly one empty root element");
  if (!html.includes("</body>")) throw new Error("The built page has no body end");
  const lines = html.split("\n").filter((line) => line.trim() !== entry[0]);
  const loader = `<script id="${ENTRY_LOADER_ID}">addEventListener("load", () => import(${JSON.stringify(entry[1])}));</script>`;
  return lines
    .join("\n")
    .replace(entry[0], "")
    .replace("</body>", () => `  <link rel="modulepreload" crossorigin href="${entry[1]}">\n    ${loader}\n  </body>`);
}

/** Rewrites the built page when the build ends. */
export function entryPagePlugin(): Plugin {
  let outDir = "";
  return {
    name: "brindlex-entry-page",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      const page = join(outDir, "index.html");
      writeFileSync(page, entryPage(readFileSync(page, "utf8")));
    },
  };
}
