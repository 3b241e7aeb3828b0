// Build step: the page as built sends the workspace's first reads from a small inline script in
// the head, so they travel while everything else loads, and starts its entry script from
// another once the page has loaded, so the window's first frame (its backdrop) is drawn while the
// entry is fetched and parsed instead of after it. Nothing preloads the entry: the view keeps no
// memory cache, so a preload would be fetched and decoded a second time by the import. The native
// side admits both inline scripts by their digests in the policy served with the page.

import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Plugin } from "vite";
import { earlyReadsScript } from "../shell/native/earlyReads.ts";
import { FIRST_READS } from "../shell/workspace/firstReads.ts";

const EARLY_READS_ID = "early-reads";
const ENTRY_LOADER_ID = "entry-loader";
const ENTRY_SCRIPT = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
const TITLE = "<title>";
const ROOT = '<div id="root"></div>';

/** The page with the early reads in its head before the title and its entry imported at the load; a page of another shape fails the build. */
export function entryPage(html: string, earlyReads: string): string {
  const entry = ENTRY_SCRIPT.exec(html);
  if (!entry) throw new Error("The built page has no entry script to start after the first paint");
  if (html.split(ROOT).length !== 2) throw new Error("The built page needs exactly one empty root element");
  if (html.split(TITLE).length !== 2) throw new Error("The built page needs exactly one title");
  if (!html.includes("</body>")) throw new Error("The built page has no body end");
  const lines = html.split("\n").filter((line) => line.trim() !== entry[0]);
  const reads = `<script id="${EARLY_READS_ID}">${earlyReads}</script>`;
  const loader = `<script id="${ENTRY_LOADER_ID}">addEventListener("load", () => import(${JSON.stringify(entry[1])}));</script>`;
  return lines
    .join("\n")
    .replace(entry[0], "")
    .replace(TITLE, () => `${reads}\n    ${TITLE}`)
    .replace("</body>", () => `  ${loader}\n  </body>`);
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
      writeFileSync(page, entryPage(readFileSync(page, "utf8"), earlyReadsScript(FIRST_READS)));
    },
  };
}
