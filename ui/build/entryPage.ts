// Build step: the page as built sends the workspace's first reads from a small inline script in
// the head, so they travel while everything else loads, and starts its entry script from
// another once the page has loaded, so the window's first frame (its backdrop) is drawn while the
// entry is fetched and parsed instead of after it. Nothing preloads the entry: the view keeps no
// memory cache, so a preload would be fetched and decoded a second time by the import. The native
// side admits both inline scripts by their digests in the policy served with the page.
// The head's stylesheets are written into the page: the load then waits for no request through
// the native side's scheme handler before the entry can start.

import { readFileSync, rmSync, writeFileSync } from "node:fs";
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

const STYLESHEET_LINK = /<link rel="stylesheet" crossorigin href="([^"]+)">/g;

/** Why a built stylesheet cannot be written into the page as it is, or undefined when it can. */
function unmovable(css: string): string | undefined {
  if (/<\/style/i.test(css)) return "it holds a style end tag";
  if (/@import/i.test(css)) return "it imports another sheet";
  // The page's address would become the base of a relative reference.
  const relative = [...css.matchAll(/url\(\s*(['"]?)([^'")]*)\1\s*\)/gi)].find(([, , target]) => !/^(?:\/|data:|#|[a-z][a-z0-9+.-]*:)/i.test(target));
  if (relative) return `it refers to ${relative[2]} relative to its own address`;
  return undefined;
}

/** The page with each stylesheet its head links written in as a style element in its place (named
 *  by `data-href`), after the link kept but disabled (the browser fetches no disabled sheet): the
 *  chunk loader names the entry's stylesheet among a chunk's dependencies and loads any that no
 *  link names. */
export function inlineStylesheets(html: string, read: (href: string) => string): { html: string; inlined: string[] } {
  const headEnd = html.indexOf("</head>");
  if (headEnd < 0) throw new Error("The built page has no head end");
  const inlined: string[] = [];
  const head = html.slice(0, headEnd).replace(STYLESHEET_LINK, (_link, href: string) => {
    const css = read(href);
    const reason = unmovable(css);
    if (reason) throw new Error(`The stylesheet ${href} cannot be written into the page: ${reason}`);
    inlined.push(href);
    return `<link rel="stylesheet" href="${href}" disabled>\n    <style data-href="${href}">${css.trimEnd()}</style>`;
  });
  return { html: head + html.slice(headEnd), inlined };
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
      const asset = (href: string) => join(outDir, href.replace(/^\//, ""));
      const { html, inlined } = inlineStylesheets(readFileSync(page, "utf8"), (href) => readFileSync(asset(href), "utf8"));
      writeFileSync(page, entryPage(html, earlyReadsScript(FIRST_READS)));
      // Nothing fetches a sheet written into the page: a copy left in the build would be embedded
      // for nothing, and a fetch of it by mistake now fails instead of applying the sheet twice.
      for (const href of inlined) rmSync(asset(href));
    },
  };
}
