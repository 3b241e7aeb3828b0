// @vitest-environment node
// Every native command goes through its typed wrapper: outside ui/shell/native nothing calls or
// imports the raw `invoke`, and no caller picks a wrapper's answer type with a type argument;
// inside, the wrapper objects' methods take no type parameter of their own. Reads the sources
// under ui/ (outside node_modules and dist) with their comments taken out, and fails with each
// offending line. The type checker proves the rest: the answer types come from nativeTypes.ts.

import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = dirname(dirname(HERE));
const SKIPPED = new Set(["node_modules", "dist"]);
/** The files that hold the wrapper objects. */
const WRAPPERS = ["native.ts", "shellBuiltins.ts"];

function sources(dir: string, found: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    if (SKIPPED.has(name)) continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, found);
    else if (/\.tsx?$/.test(name)) found.push(path);
  }
  return found;
}

/** The text with block and line comments blanked (lines kept, so line numbers still match). */
function withoutComments(text: string): string {
  return text
    .replace(/\/\*[\s\S]*?\*\//g, (comment) => comment.replace(/[^\n]/g, " "))
    .replace(/(^|[^:"'`\\])\/\/.*$/gm, "$1");
}

// Type arguments, one level of nesting included: `<T>`, `<Record<string, T>>`.
const TYPES = String.raw`<(?:[^<>\n]|<[^<>\n]*>)*>`;

const RULES_OUTSIDE: [string, RegExp][] = [
  ["a raw invoke", new RegExp(String.raw`(?<![\w.$])invoke\s*(?:${TYPES})?\s*\(`)],
  ["a type argument on a wrapper", new RegExp(String.raw`\b(?:native|directCommands|shellWindow)\s*\.\s*\w+\s*${TYPES}\s*\(`)],
];

// A method of a wrapper object with its own type parameter: `name: <T>(…) =>`, `name<T>(…) {`.
const GENERIC_METHOD: [string, RegExp] = ["a wrapper method with a type parameter", new RegExp(String.raw`^\s*\w+\s*(?::\s*)?${TYPES}\s*\(`)];

// An import or re-export from the raw road, its names in braces (over lines) or the whole module.
const FROM_IPC = /\b(?:import|export)\s+(?:type\s+)?(\{[^}]*\}|\*(?:\s+as\s+\w+)?)\s*from\s*["'][^"']*native\/ipc(?:\.ts)?["']/g;

/** The offending lines of one file's text: "line: what". */
function findings(text: string, inside: boolean, wrapper: boolean): string[] {
  const code = withoutComments(text);
  const found: { line: number; what: string }[] = [];
  const rules = inside ? (wrapper ? [GENERIC_METHOD] : []) : RULES_OUTSIDE;
  code.split("\n").forEach((line, index) => {
    for (const [what, rule] of rules) if (rule.test(line)) found.push({ line: index + 1, what });
  });
  if (!inside) {
    for (const statement of code.matchAll(FROM_IPC)) {
      if (statement[1].startsWith("*") || /\binvoke\b/.test(statement[1])) {
        found.push({ line: code.slice(0, statement.index).split("\n").length, what: "an import of invoke" });
      }
    }
  }
  return found.sort((a, b) => a.line - b.line).map(({ line, what }) => `${line}: ${what}`);
}

describe("the native command boundary", () => {
  it.each<[string, string, boolean, boolean, string[]]>([
    ["a raw call", `const text = await invoke("fs_read", { path, root });`, false, false, ["1: a raw invoke"]],
    ["a raw call with a chosen type", `invoke<FileText>("fs_read", args)`, false, false, ["1: a raw invoke"]],
    ["an import of the raw road", `import { errorText, invoke } from "../shell/native/ipc";`, false, false, ["1: an import of invoke"]],
    ["an import over lines", `import {\n  errorText,\n  invoke,\n} from "../../shell/native/ipc";`, false, false, ["1: an import of invoke"]],
    ["a re-export of the raw road", `export { invoke } from "./native/ipc";\nexport * from "./native/ipc";`, false, false, ["1: an import of invoke", "2: an import of invoke"]],
    ["an import of the failure text only", `import { errorText } from "../shell/native/ipc";`, false, false, []],
    ["a chosen answer type", `native.gitLog<Commit[]>(cwd, 150).then(show);`, false, false, ["1: a type argument on a wrapper"]],
    ["a chosen answer type, direct", `await directCommands.eeRun<JobReport>(job)`, false, false, ["1: a type argument on a wrapper"]],
    ["nested type arguments", `invoke<Record<string, Sample[]>>("usage_history", { ids });\nnative.gitLog<Array<Commit>>(cwd)`, false, false, ["1: a raw invoke", "2: a type argument on a wrapper"]],
    ["a typed wrapper call", `const list = await native.gitLog(cwd, 150);\nconst a = b < c && d > (e);`, false, false, []],
    ["another module's invoke-like name", `reinvoke(x); tab.invoke(y); const invoked = 1;`, false, false, []],
    ["a comment about invoke", `// invoke("store_read", {name}) posts to ipc://localhost/store_read\n/* invoke<T>(x) */`, false, false, []],
    ["a generic wrapper method", `export const native = {\n  fsRead: <T = unknown>(path: string) => call("fs_read", { path }),\n  list<T extends Array<unknown>>(cwd: string) {},\n};`, true, true, ["2: a wrapper method with a type parameter", "3: a wrapper method with a type parameter"]],
    ["a plain wrapper method", `export const native = {\n  fsRead: (path: string, root: string) => call("fs_read", { path, root }),\n};`, true, true, []],
    ["the raw road inside the folder", `return invoke<AnswerOf<C>>(command, request);`, true, false, []],
  ])("finds %s", (_case, text, inside, wrapper, expected) => {
    expect(findings(text, inside, wrapper)).toEqual(expected);
  });

  it("holds for every source file of the interface", () => {
    const offending: string[] = [];
    for (const file of sources(ROOT)) {
      if (file === fileURLToPath(import.meta.url)) continue;
      const inside = file.startsWith(HERE + sep);
      const wrapper = inside && WRAPPERS.includes(relative(HERE, file));
      for (const entry of findings(readFileSync(file, "utf8"), inside, wrapper)) offending.push(`${relative(ROOT, file)}:${entry}`);
    }
    expect(offending).toEqual([]);
  });
});
