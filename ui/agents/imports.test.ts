// @vitest-environment node
// The interface's files import one another in one direction: a circle among them (the run end
// importing the runtime that imports it, say, or a view and its lazily loaded part) would make
// the order modules load in decide what is defined. Reads every static import and export-from
// under ui/ (outside node_modules and dist), type-only ones included, and fails with the files of
// each circle.

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const ROOT = dirname(dirname(fileURLToPath(import.meta.url)));
const SKIPPED = new Set(["node_modules", "dist"]);
const IMPORT = /^\s*(?:import|export)\b[^"'`;]*?["'](\.{1,2}\/[^"']+)["']/gm;

function sources(dir: string, found: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    if (SKIPPED.has(name)) continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, found);
    else if (/\.tsx?$/.test(name)) found.push(path);
  }
  return found;
}

function resolveImport(from: string, spec: string): string | undefined {
  const base = resolve(dirname(from), spec);
  return [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts")].find((path) => existsSync(path) && statSync(path).isFile());
}

/** Each circle as its files, found as the strongly connected components of the import graph. */
function importCircles(files: readonly string[], importsOf: (file: string) => string[]): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const circles: string[][] = [];
  const visit = (file: string): void => {
    index.set(file, index.size);
    low.set(file, index.get(file)!);
    stack.push(file);
    onStack.add(file);
    for (const next of importsOf(file)) {
      if (!index.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file)!, low.get(next)!));
      } else if (onStack.has(next)) low.set(file, Math.min(low.get(file)!, index.get(next)!));
    }
    if (low.get(file) !== index.get(file)) return;
    const circle: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      circle.push(member);
    } while (member !== file);
    if (circle.length > 1 || importsOf(file).includes(file)) circles.push(circle.sort());
  };
  for (const file of files) if (!index.has(file)) visit(file);
  return circles;
}

describe("imports between the interface's files", () => {
  it("finds a circle when there is one", () => {
    const graph: Record<string, string[]> = { a: ["b"], b: ["c"], c: ["a"], d: ["a"], e: ["e"] };
    expect(importCircles(Object.keys(graph), (file) => graph[file])).toEqual([["a", "b", "c"], ["e"]]);
  });

  it("form no circle", () => {
    const files = sources(ROOT);
    const graph = new Map<string, string[]>();
    for (const file of files) {
      const targets = [...readFileSync(file, "utf8").matchAll(IMPORT)].map((match) => resolveImport(file, match[1]));
      graph.set(file, targets.filter((target): target is string => target !== undefined && target.startsWith(ROOT + "/")));
    }
    const circles = importCircles(files, (file) => graph.get(file) ?? []);
    expect(circles.map((circle) => circle.map((file) => relative(ROOT, file)))).toEqual([]);
  });
});
