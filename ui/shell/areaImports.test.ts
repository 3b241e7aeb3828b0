// @vitest-environment node
// The interface's areas meet only through the shell. Each folder under ui/ that holds
// TypeScript is an area (agents, files, electrical …), except the shell and the shared library
// (lib); folders without TypeScript (styles, skills, public) hold files any area may bundle. An
// area's file imports its own area, the shell, the library, those folders and packages; another
// area's views and actions reach it through the shell's slots and services. The shell imports
// itself and the library, and the library only itself. Reads every relative import of the
// application's files (static, type-only, export-from and dynamic ones); tests and benchmarks
// assemble areas the way the entry does and are not held to it.

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const ROOT = dirname(dirname(fileURLToPath(import.meta.url)));
const SKIPPED = new Set(["node_modules", "dist"]);
const SHELL = "shell";
const LIBRARY = "lib";
const SPECIFIERS = [
  /^\s*(?:import|export)\b[^"'`;]*?["'](\.{1,2}\/[^"']+)["']/gm,
  /\bimport\s*\(\s*["'](\.{1,2}\/[^"']+)["']\s*\)/g,
  /\bnew\s+URL\(\s*["'](\.{1,2}\/[^"']+)["']\s*,\s*import\.meta\.url\s*\)/g,
];

const isSource = (name: string) => /\.tsx?$/.test(name);
const isApplicationFile = (name: string) => isSource(name) && !/\.(test|bench)\.tsx?$/.test(name);

function files(dir: string, found: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    if (SKIPPED.has(name)) continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) files(path, found);
    else found.push(path);
  }
  return found;
}

/** The top folders of ui/ that hold no TypeScript: files any area may bundle. */
function sharedFolders(): string[] {
  return readdirSync(ROOT).filter((name) => {
    if (SKIPPED.has(name) || !statSync(join(ROOT, name)).isDirectory()) return false;
    return !files(join(ROOT, name)).some(isSource);
  });
}

function resolveImport(from: string, spec: string): string | undefined {
  const base = resolve(dirname(from), spec.replace(/\?.*$/, ""));
  return [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts")].find((path) => existsSync(path) && statSync(path).isFile());
}

const uiPath = (path: string) => relative(ROOT, path).split(sep).join("/");

/** The top folder of a ui/ path ("agents/run/runtime.ts" → "agents"); "" for ui/'s own files. */
const topOf = (path: string) => (path.includes("/") ? path.slice(0, path.indexOf("/")) : "");

/**
 * The imports that cross the layers, as "from -> to" of ui/-relative paths: `imports` maps each
 * file to the files it imports, `shared` names the folders any file may import.
 */
function crossings(imports: ReadonlyMap<string, readonly string[]>, shared: readonly string[]): string[] {
  const allowed = (from: string, to: string): boolean => {
    const own = topOf(from);
    const other = topOf(to);
    if (other === own || other === LIBRARY || shared.includes(other)) return true;
    if (own === LIBRARY) return false;
    return other === SHELL;
  };
  const found: string[] = [];
  for (const [from, targets] of imports) {
    for (const to of targets) if (topOf(from) !== "" && !allowed(from, to)) found.push(`${from} -> ${to}`);
  }
  return found.sort();
}

describe("imports between the interface's areas", () => {
  it("names each import that crosses the layers", () => {
    const imports = new Map<string, string[]>([
      ["agents/composer/Composer.tsx", ["agents/neighbours.ts", "shell/slots.ts", "lib/json.ts", "electrical/agent/ElectricalChip.tsx"]],
      ["electrical/agent/skills.ts", ["skills/brindlex-board/SKILL", "shell/keys.ts"]],
      ["shell/workspace/turns.ts", ["agents/types.ts", "lib/json.ts"]],
      ["lib/text.ts", ["lib/json.ts", "shell/paths.ts"]],
      ["main.tsx", ["agents/services.ts", "files/register.ts"]],
    ]);
    expect(crossings(imports, ["skills", "styles"])).toEqual([
      "agents/composer/Composer.tsx -> electrical/agent/ElectricalChip.tsx",
      "lib/text.ts -> shell/paths.ts",
      "shell/workspace/turns.ts -> agents/types.ts",
    ]);
  });

  it("go through the shell", () => {
    const imports = new Map<string, string[]>();
    for (const path of files(ROOT)) {
      if (!isApplicationFile(path)) continue;
      const text = readFileSync(path, "utf8");
      const targets = SPECIFIERS.flatMap((pattern) => [...text.matchAll(pattern)].map((match) => resolveImport(path, match[1])));
      const inside = targets.filter((target): target is string => target !== undefined && target.startsWith(ROOT + sep));
      imports.set(uiPath(path), [...new Set(inside.map(uiPath))]);
    }
    expect(crossings(imports, sharedFolders())).toEqual([]);
  });
});
