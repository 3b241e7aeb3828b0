// The deployment planner's logic, without React: a `DeploymentScan` of a project becomes an
// ordered list of deploy steps (one per folder with a recognisable deploy command) with the
// dependencies found in manifests, CI workflows, compose files and worker configuration; the
// plan's checks; and the one Bash script a reviewed plan turns into.

import { parse as parseJsonc, type ParseError } from "jsonc-parser";
import { parse as parseToml } from "smol-toml";
import { parseDocument } from "yaml";
import { detectPlatform } from "../../shell/superbuild/superbuild";
import { isValidRelativePath } from "../../shell/paths";
import type { DeploymentScan } from "../../shell/native/nativeTypes";
import type { Superbuild } from "../../shell/workspace/records";

export type { DeploymentScan };

export interface DeployStage {
  path: string;
  command: string;
  source: string;
  details?: string;
  platform?: string;
  /** Prerequisite path → why. */
  needs: Record<string, string>;
  enabled: boolean;
  optional?: boolean;
}

export interface DeployClue {
  path: string;
  files: string[];
  tasks: string[];
  manager: string;
  requires: string[];
}

export interface DeployPlan {
  stages: DeployStage[];
  warnings: string[];
  unresolved: string[];
  clues: DeployClue[];
}

export const PLAN_TEXTS = {
  noSteps: "Select at least one step.",
  blank: "Enter a command for each selected step.",
  cycle: "Circular dependency. Check the project references or exclude the affected group.",
  badPath: "Invalid project path.",
  rootScript: "The root script appears to run multiple projects. Individual steps are off to avoid deploying twice.",
  localBundle: "The desktop step builds a local app bundle. Publishing requires a separate release destination.",
} as const;

export const BUILD_SOURCE = "package.json · build";
export const BUNDLE_SOURCE = "package.json · local bundle";
const SAVED_SOURCE = "Saved Deploy script";

type Json = Record<string, unknown>;

const BIDI = /[\u202a-\u202e\u2066-\u2069]/;

/** "." or a relative path of plain names without bidirectional controls. */
export function isPlanPath(path: string): boolean {
  return path === "." || (isValidRelativePath(path) && !BIDI.test(path));
}

/** A relative path against a folder key: "" when it leaves the root or is absolute, "." for the root. */
export function resolvePath(base: string, relative: string): string {
  if (relative.startsWith("/")) return "";
  const parts = base === "." ? [] : base.split("/").filter((part) => part !== "");
  for (const part of relative.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length === 0) return "";
      parts.pop();
    } else parts.push(part);
  }
  return parts.length === 0 ? "." : parts.join("/");
}

/** The text as one single-quoted Bash word. */
export function shellQuote(text: string): string {
  return `'${text.replaceAll("'", "'\\''")}'`;
}

// Project files may name "__proto__" and the like: only own members are ever read.
function own(value: unknown, key: string): unknown {
  return value !== null && typeof value === "object" && !Array.isArray(value) && Object.hasOwn(value, key) ? (value as Json)[key] : undefined;
}
const isObject = (value: unknown): value is Json => value !== null && typeof value === "object" && !Array.isArray(value);
const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);
const entries = (value: unknown): [string, unknown][] => (isObject(value) ? Object.keys(value).map((key) => [key, value[key]]) : []);

/** A scanned file as an object: {} when missing or not an object; a parse failure warns. */
export function parseProjectFile(files: Record<string, string>, key: string, folder: string, warnings: string[]): Json {
  if (!Object.hasOwn(files, key)) return {};
  const source = files[key];
  let value: unknown;
  let failed = false;
  try {
    if (key.endsWith(".toml")) {
      value = parseToml(source);
    } else if (key.endsWith(".yml") || key.endsWith(".yaml")) {
      // Errors are collected rather than thrown (warnings are not shown); the alias limit is
      // checked while the document becomes values, where an alias bomb would expand.
      const document = parseDocument(source);
      if (document.errors.length > 0) failed = true;
      else value = document.toJS({ maxAliasCount: 20 });
    } else {
      const errors: ParseError[] = [];
      value = parseJsonc(source, errors, { allowTrailingComma: true });
      failed = errors.length > 0;
    }
  } catch {
    failed = true;
  }
  if (failed) {
    warnings.push(`Couldn’t parse ${folder === "." ? key : `${folder}/${key}`}. Check this file manually.`);
    return {};
  }
  return isObject(value) ? value : {};
}

const TEST_LIKE = new Set(["test", "tests", "__tests__", "fixture", "fixtures", "sample", "samples", "example", "examples", "mock", "mocks", "__fixtures__"]);
const NOT_OFFERED = new Set(["test", "tests", "fixtures", "examples", "docs", "src-tauri"]);
const components = (path: string) => (path === "." ? [] : path.split("/"));
const isTestLike = (path: string) => components(path).some((part) => TEST_LIKE.has(part.toLowerCase()));

const MANAGERS = ["npm", "pnpm", "yarn", "bun"];
const LOCKFILES: [string, string][] = [
  ["pnpm-lock.yaml", "pnpm"],
  ["pnpm-workspace.yaml", "pnpm"],
  ["yarn.lock", "yarn"],
  ["bun.lock", "bun"],
  ["bun.lockb", "bun"],
  ["package-lock.json", "npm"],
];
const EXEC_PREFIX: Record<string, string> = { npm: "npx --no-install ", pnpm: "pnpm exec ", bun: "bunx ", yarn: "yarn " };
const WRANGLER_FILES = ["wrangler.toml", "wrangler.json", "wrangler.jsonc"];
const COMPOSE_FILES = ["compose.yml", "compose.yaml", "docker-compose.yml", "docker-compose.yaml"];
const TASK_NAME = /^[A-Za-z0-9_:-]{1,52}$/;

interface Node {
  path: string;
  files: Record<string, string>;
  pkg: Json;
  worker: Json;
  config: string;
  pm: string;
  stage?: DeployStage;
}

interface Edge {
  from: string;
  to: string;
  reason: string;
}

function scriptsOf(pkg: Json): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of entries(own(pkg, "scripts"))) if (typeof value === "string") out[name] = value;
  return out;
}

function ownScript(scripts: Record<string, string>, name: string): string | undefined {
  return Object.hasOwn(scripts, name) ? scripts[name] : undefined;
}

function managerOf(node: Omit<Node, "pm">, planned: Map<string, Node>): string {
  const declared = text(own(node.pkg, "packageManager"))?.split("@")[0];
  if (declared && MANAGERS.includes(declared)) return declared;
  for (const [file, manager] of LOCKFILES) if (Object.hasOwn(node.files, file)) return manager;
  const parts = components(node.path);
  for (let n = parts.length - 1; n > 0; n--) {
    const ancestor = planned.get(parts.slice(0, n).join("/"));
    if (ancestor) return ancestor.pm;
  }
  return planned.get(".")?.pm ?? "npm";
}

/** The command a folder's own files name, by the first rule that applies. */
function detectCommand(node: Node): DeployStage | undefined {
  const scripts = scriptsOf(node.pkg);
  const run = (name: string) => `${node.pm} run ${name}`;
  const build = ownScript(scripts, "build") !== undefined ? `${run("build")}\n` : "";
  const stage = (command: string, source: string, platform?: string, details?: string): DeployStage => ({
    path: node.path,
    command,
    source,
    ...(details !== undefined ? { details } : {}),
    ...(platform !== undefined ? { platform } : {}),
    needs: {},
    enabled: true,
  });
  const has = (file: string) => Object.hasOwn(node.files, file);

  for (const name of ["deploy", "deploy:prod", "deploy:production"]) {
    const script = ownScript(scripts, name);
    if (script === undefined || script.trim() === "") continue;
    const platform = detectPlatform(script) ?? (node.config && /wrangler/.test(script) ? "Cloudflare" : undefined);
    return stage(run(name), `package.json · ${name}`, platform, script);
  }
  if (has("Makefile") && /^deploy[ \t]*:(?!=)/m.test(node.files.Makefile)) return stage("make deploy", "Makefile · deploy");
  for (const file of ["deploy.sh", "scripts/deploy.sh"]) if (has(file)) return stage(`bash ${file}`, file);
  if (node.config) {
    const output = text(own(node.worker, "pages_build_output_dir"));
    const exec = (node.files["package.json"] ?? "") !== "" ? EXEC_PREFIX[node.pm] ?? "" : "";
    const deploy = output ? `wrangler pages deploy ${shellQuote(output)}` : "wrangler deploy";
    return stage(build + exec + deploy, node.config, "Cloudflare");
  }
  if (has("vercel.json")) return stage("vercel --prod", "vercel.json", "Vercel");
  if (has("netlify.toml")) return stage("netlify deploy --build --prod", "netlify.toml", "Netlify");
  if (has("firebase.json")) return stage(`${build}firebase deploy`, "firebase.json", "Firebase");
  if (has("fly.toml")) return stage("fly deploy", "fly.toml");
  if (has("railway.json")) return stage("railway up", "railway.json", "Railway");
  if (has("serverless.yml")) return stage("serverless deploy", "serverless.yml", "AWS");
  const release = ownScript(scripts, "release");
  if (release !== undefined) return stage(run("release"), "package.json · release", detectPlatform(release), release);
  for (const [name, script] of Object.entries(scripts)) {
    if (/^[A-Za-z0-9:_-]+$/.test(name) && /^(?:cargo\s+)?tauri\s+build(?:\s|$)/.test(script.trim())) return stage(run(name), BUNDLE_SOURCE, "Tauri", script);
  }
  return undefined;
}

const DIRECT_DEPLOYS = ["wrangler deploy", "vercel --prod", "firebase deploy", "fly deploy", "railway up", "netlify deploy --prod"];
const CD_LINE = /^cd\s+(["']?)([\w./-]+)\1$/;
const SCRIPT_LINE = /^(?:npm|pnpm|yarn|bun) (?:run )?(deploy(?::\S+)?|release)(?:\s|$)/;
const DEPLOY_WORD = /\b(?:deploy|publish|release)\b/i;

function isDirectDeploy(line: string): boolean {
  const bare = line.replace(/^(?:npx |pnpm exec )/, "");
  return DIRECT_DEPLOYS.some((command) => bare === command || bare.startsWith(command + " "));
}

function workingDirectory(value: unknown): string | undefined {
  return text(own(own(own(value, "defaults"), "run"), "working-directory"));
}

/** Steps of the folder's CI workflows: deploy commands found there, and the jobs' order. */
function readWorkflows(node: Node, nodes: Map<string, Node>, edges: Edge[], warnings: string[]): void {
  for (const key of Object.keys(node.files)) {
    if (!key.startsWith(".github/workflows/") || !(key.endsWith(".yml") || key.endsWith(".yaml"))) continue;
    const workflow = parseProjectFile(node.files, key, node.path, warnings);
    const jobs = entries(own(workflow, "jobs"));
    const marked = new Map<string, Set<string>>();
    for (const [jobName, job] of jobs) {
      const deployed = new Set<string>();
      const fallback = workingDirectory(job) ?? workingDirectory(workflow) ?? ".";
      const steps = own(job, "steps");
      for (const step of Array.isArray(steps) ? steps : []) {
        let folder = resolvePath(node.path, text(own(step, "working-directory")) ?? fallback);
        const script = text(own(step, "run"));
        if (script === undefined) continue;
        for (const raw of script.split(/\n|&&/)) {
          const line = raw.trim();
          if (line === "") continue;
          const cd = CD_LINE.exec(line);
          if (cd) {
            folder = folder === "" ? "" : resolvePath(folder, cd[2]);
            continue;
          }
          const target = nodes.get(folder);
          if (!target) continue;
          const direct = isDirectDeploy(line);
          const named = SCRIPT_LINE.exec(line);
          const scriptText = named ? ownScript(scriptsOf(target.pkg), named[1]) : undefined;
          if (!direct && scriptText === undefined && !DEPLOY_WORD.test(line)) continue;
          deployed.add(folder);
          if (!target.stage && (direct || scriptText !== undefined)) {
            const platform = detectPlatform(scriptText ?? "") ?? detectPlatform(line);
            target.stage = {
              path: folder,
              command: line,
              source: `${key} · ${jobName}`,
              ...(scriptText !== undefined ? { details: scriptText } : {}),
              ...(platform ? { platform } : {}),
              needs: {},
              enabled: true,
            };
          }
        }
      }
      if (deployed.size === 0 && /deploy|release/.test(jobName)) {
        const home = resolvePath(node.path, fallback);
        if (nodes.get(home)?.stage) deployed.add(home);
      }
      marked.set(jobName, deployed);
    }
    const byName = new Map(jobs);
    for (const [jobName, job] of jobs) {
      const folders = marked.get(jobName) ?? new Set<string>();
      const seen = new Set<string>([jobName]);
      const queue = needsOf(job);
      while (queue.length > 0) {
        const needed = queue.shift() as string;
        if (seen.has(needed) || !marked.has(needed)) continue;
        seen.add(needed);
        for (const from of folders)
          for (const to of marked.get(needed) ?? []) if (from !== to) edges.push({ from, to, reason: `${key} · ${jobName} needs ${needed}` });
        queue.push(...needsOf(byName.get(needed)));
      }
    }
  }
}

function needsOf(job: unknown): string[] {
  const needs = own(job, "needs");
  if (typeof needs === "string") return [needs];
  return Array.isArray(needs) ? needs.filter((entry): entry is string => typeof entry === "string") : [];
}

/** References from one folder's files to other folders, by path or through the name registry. */
function readReferences(node: Node, registry: Map<string, string[]>, edges: Edge[], warnings: string[]): void {
  const byPath = (relative: string, reason: string) => {
    const to = resolvePath(node.path, relative);
    if (to !== "" && to !== node.path) edges.push({ from: node.path, to, reason });
  };
  const byName = (kind: "package" | "worker", name: string, reason: string, from = node.path) => {
    const folders = registry.get(`${kind}:${name}`) ?? [];
    if (folders.length > 1) {
      const warning = `Ambiguous ${kind} reference ${name} in ${from}.`;
      if (!warnings.includes(warning)) warnings.push(warning);
      return;
    }
    if (folders.length === 1 && folders[0] !== from) edges.push({ from, to: folders[0], reason });
  };

  const cargo = parseProjectFile(node.files, "Cargo.toml", node.path, warnings);
  for (const [name, spec] of entries(own(cargo, "dependencies"))) {
    const path = text(own(spec, "path"));
    if (path) byPath(path, `Cargo.toml · ${name}`);
  }
  const pyproject = parseProjectFile(node.files, "pyproject.toml", node.path, warnings);
  for (const [name, spec] of entries(own(own(own(pyproject, "tool"), "uv"), "sources"))) {
    const path = text(own(spec, "path"));
    if (path) byPath(path, `pyproject.toml · ${name}`);
  }

  const turbo = parseProjectFile(node.files, "turbo.json", node.path, warnings);
  for (const [task, spec] of entries(own(turbo, "tasks") ?? own(turbo, "pipeline"))) {
    let owner: string | undefined = node.path;
    const hash = task.indexOf("#");
    if (hash >= 0) {
      const kind = task.slice(hash + 1);
      const folders = registry.get(`package:${task.slice(0, hash)}`) ?? [];
      owner = (kind === "deploy" || kind === "release") && folders.length === 1 ? folders[0] : undefined;
    }
    if (owner === undefined) continue;
    const depends = own(spec, "dependsOn");
    for (const entry of Array.isArray(depends) ? depends : []) {
      const match = typeof entry === "string" ? /^([^#^$]+)#(deploy|release|build)$/.exec(entry) : null;
      if (match) byName("package", match[1], `turbo.json · ${entry}`, owner);
    }
  }

  const dependencies: Json = {};
  for (const field of ["dependencies", "optionalDependencies", "devDependencies"])
    for (const [name, spec] of entries(own(node.pkg, field))) dependencies[name] = spec;
  for (const [name, spec] of Object.entries(dependencies)) {
    const version = text(spec) ?? "";
    const local = /^(?:file|link):/.exec(version);
    if (local) byPath(version.slice(local[0].length), `package.json · ${name}`);
    else byName("package", name, `package.json · ${name}`);
  }

  if (node.config) {
    const services = own(node.worker, "services");
    for (const service of Array.isArray(services) ? services : []) {
      const name = text(own(service, "service"));
      if (name) byName("worker", name, `${node.config} · service ${name}`);
    }
    const bindings = own(own(node.worker, "durable_objects"), "bindings");
    for (const binding of Array.isArray(bindings) ? bindings : []) {
      const name = text(own(binding, "script_name"));
      if (name) byName("worker", name, `${node.config} · Durable Object ${name}`);
    }
  }

  for (const file of COMPOSE_FILES) {
    const compose = parseProjectFile(node.files, file, node.path, warnings);
    const services = entries(own(compose, "services"));
    const folderOf = new Map<string, string>();
    for (const [name, spec] of services) {
      const build = own(spec, "build");
      const context = text(build) ?? text(own(build, "context")) ?? `./${name}`;
      folderOf.set(name, resolvePath(node.path, context));
    }
    for (const [name, spec] of services) {
      const depends = own(spec, "depends_on");
      const others = Array.isArray(depends) ? depends.filter((entry): entry is string => typeof entry === "string") : isObject(depends) ? Object.keys(depends) : [];
      for (const other of others) {
        const from = folderOf.get(name);
        const to = folderOf.get(other);
        if (!from || !to || from === to || !folderOf.has(other)) continue;
        edges.push({ from, to, reason: `${file} · ${name} depends on ${other}` });
      }
    }
  }
}

const ROOT_HINTS = ["--recursive", "--workspaces", "--workspace", "--filter", "--prefix", "cd ", "pnpm -r", "run deploy:", "deploy.sh", "make deploy"];
const ROOT_WORDS = /\b(?:turbo|nx|lerna)\b/;

function runsManyProjects(stage: DeployStage): boolean {
  const script = stage.details ?? stage.command;
  return ROOT_HINTS.some((hint) => script.includes(hint)) || ROOT_WORDS.test(script);
}

// The locale's comparison, made once: String.prototype.localeCompare sets it up on every call.
const collator = new Intl.Collator();

function sortFolders(keys: string[]): string[] {
  const depth = new Map(keys.map((key) => [key, components(key).length]));
  return [...keys].sort((a, b) => (depth.get(a) as number) - (depth.get(b) as number) || collator.compare(a, b));
}

/** The plan of a scan; `requested` are the project's workspace folders, `saved` its Superbuilds. */
export function buildDeployPlan(scan: DeploymentScan, requested: readonly string[], saved: readonly Superbuild[]): DeployPlan {
  const warnings = [...scan.warnings];
  const wanted = new Set(requested);
  const folders = sortFolders(Object.keys(scan.projects).filter((key) => isPlanPath(key) && (wanted.has(key) || !isTestLike(key))));
  const nodes = new Map<string, Node>();
  const registry = new Map<string, string[]>();
  const register = (key: string, folder: string) => registry.set(key, [...(registry.get(key) ?? []), folder]);

  for (const path of folders) {
    const files = scan.projects[path];
    const pkg = parseProjectFile(files, "package.json", path, warnings);
    const config = Object.keys(files).find((key) => WRANGLER_FILES.includes(key)) ?? "";
    const worker = config ? parseProjectFile(files, config, path, warnings) : {};
    const partial = { path, files, pkg, worker, config };
    const node: Node = { ...partial, pm: managerOf(partial, nodes) };
    const savedDeploy = saved.find((build) => !build.workspace && (build.folder || ".") === path && build.name.trim().toLowerCase() === "deploy");
    if (savedDeploy) {
      const platform = detectPlatform(savedDeploy.script);
      node.stage = { path, command: savedDeploy.script, source: SAVED_SOURCE, ...(platform ? { platform } : {}), needs: {}, enabled: true };
    } else node.stage = detectCommand(node);
    nodes.set(path, node);
    const packageName = text(own(pkg, "name"));
    if (packageName) register(`package:${packageName}`, path);
    const workerName = text(own(worker, "name"));
    if (workerName) register(`worker:${workerName}`, path);
  }

  const edges: Edge[] = [];
  for (const node of nodes.values()) readWorkflows(node, nodes, edges, warnings);
  for (const node of nodes.values()) readReferences(node, registry, edges, warnings);

  // Closure: each stage needs the nearest stages its edges reach; folders on the way without a
  // stage but with a build script get a build step, the others pass their own prerequisites on.
  const outgoing = new Map<string, Edge[]>();
  for (const edge of edges) outgoing.set(edge.from, [...(outgoing.get(edge.from) ?? []), edge]);
  const prerequisites = (from: string): [string, string][] => {
    const visited = new Set([from]);
    const found: [string, string][] = [];
    const visit = (folder: string, prefix: string[]) => {
      for (const edge of outgoing.get(folder) ?? []) {
        if (visited.has(edge.to)) continue;
        visited.add(edge.to);
        const reason = [...prefix, edge.reason];
        const target = nodes.get(edge.to);
        if (target && !target.stage) {
          const build = ownScript(scriptsOf(target.pkg), "build");
          if (build !== undefined) target.stage = { path: target.path, command: `${target.pm} run build`, details: build, source: BUILD_SOURCE, needs: {}, enabled: true };
        }
        if (target?.stage) found.push([edge.to, joinReasons(reason)]);
        else visit(edge.to, reason);
      }
    };
    visit(from, []);
    return found;
  };
  const stages: DeployStage[] = [];
  for (const path of folders) {
    const stage = nodes.get(path)?.stage;
    if (stage) stages.push(stage);
  }
  for (let i = 0; i < stages.length; i++) {
    const stage = stages[i];
    for (const [path, reason] of prerequisites(stage.path)) {
      if (path === stage.path || Object.hasOwn(stage.needs, path)) continue;
      stage.needs[path] = reason;
      const needed = nodes.get(path)?.stage;
      if (needed && !stages.includes(needed)) stages.push(needed);
    }
  }

  const root = stages.find((stage) => stage.path === ".");
  if (root && stages.length > 1 && root.source !== BUILD_SOURCE && !stages.some((stage) => Object.hasOwn(stage.needs, ".")) && runsManyProjects(root)) {
    const keep = new Set<string>(["."]);
    const queue = ["."];
    while (queue.length > 0) {
      const at = stages.find((stage) => stage.path === queue.shift());
      for (const path of Object.keys(at?.needs ?? {})) {
        if (keep.has(path)) continue;
        keep.add(path);
        queue.push(path);
      }
    }
    for (const stage of stages) stage.enabled = keep.has(stage.path);
    warnings.push(PLAN_TEXTS.rootScript);
  }

  const unresolved: string[] = [];
  for (const path of [...requested, ...folders.filter((folder) => folder !== "." && !components(folder).some((part) => NOT_OFFERED.has(part)))]) {
    if (!unresolved.includes(path) && nodes.has(path) && !nodes.get(path)?.stage) unresolved.push(path);
  }
  if (stages.length === 0 && unresolved.length === 0) unresolved.push(".");
  if (stages.some((stage) => stage.source === BUNDLE_SOURCE)) warnings.push(PLAN_TEXTS.localBundle);

  const clues: DeployClue[] = folders.map((path) => {
    const node = nodes.get(path) as Node;
    const requires: string[] = [];
    for (const edge of outgoing.get(path) ?? []) if (!requires.includes(edge.to)) requires.push(edge.to);
    return {
      path,
      files: Object.keys(node.files).slice(0, 24),
      tasks: Object.keys(scriptsOf(node.pkg)).filter((name) => TASK_NAME.test(name)).slice(0, 30),
      manager: node.pm,
      requires,
    };
  });

  return { stages: orderStages(stages), warnings, unresolved, clues };
}

function joinReasons(reasons: string[]): string {
  return reasons.join(" via ");
}

const RANKS: [number, string[]][] = [
  [1, ["db", "database", "infra", "migrations", "schema"]],
  [2, ["api", "backend", "server", "service", "services"]],
  [4, ["web", "website", "client", "frontend", "dashboard", "site", "ui"]],
];

function rank(stage: DeployStage): number {
  if (stage.source === BUILD_SOURCE) return 0;
  const last = (stage.path.split("/").pop() ?? "").toLowerCase();
  return RANKS.find(([, names]) => names.includes(last))?.[0] ?? 3;
}

/** Infrastructure, then services, then the rest, then clients; every step after what it needs. */
export function orderStages(stages: readonly DeployStage[]): DeployStage[] {
  const remaining = stages.map((stage, index) => ({ stage, index, rank: rank(stage) })).sort((a, b) => a.rank - b.rank || a.index - b.index).map((entry) => entry.stage);
  const needs = new Map(remaining.map((stage) => [stage, Object.keys(stage.needs).filter((path) => path !== stage.path)]));
  // How many remaining stages carry each path (a path may be planned twice only by mistake).
  const left = new Map<string, number>();
  for (const stage of remaining) left.set(stage.path, (left.get(stage.path) ?? 0) + 1);
  const out: DeployStage[] = [];
  while (remaining.length > 0) {
    const next = remaining.findIndex((stage) => !(needs.get(stage) as string[]).some((path) => (left.get(path) ?? 0) > 0));
    if (next < 0) return [...out, ...remaining];
    const [taken] = remaining.splice(next, 1);
    left.set(taken.path, (left.get(taken.path) ?? 1) - 1);
    out.push(taken);
  }
  return out;
}

/** The stage's needs, without those on optional steps that are switched off. */
export function activeNeeds(stage: DeployStage, stages: readonly DeployStage[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [path, reason] of Object.entries(stage.needs)) {
    const needed = stages.find((entry) => entry.path === path);
    if (needed?.optional && !needed.enabled) continue;
    out[path] = reason;
  }
  return out;
}

function hasCycle(enabled: readonly DeployStage[], all: readonly DeployStage[]): boolean {
  const byPath = new Map(enabled.map((stage) => [stage.path, stage]));
  const state = new Map<string, "open" | "done">();
  const visit = (stage: DeployStage): boolean => {
    state.set(stage.path, "open");
    for (const path of Object.keys(activeNeeds(stage, all))) {
      const next = byPath.get(path);
      if (!next) continue;
      const seen = state.get(path);
      if (seen === "open") return true;
      if (seen === undefined && visit(next)) return true;
    }
    state.set(stage.path, "done");
    return false;
  };
  return enabled.some((stage) => state.get(stage.path) === undefined && visit(stage));
}

/** The first reason the selected steps cannot run in this order, or nothing. */
export function checkDeployPlan(stages: readonly DeployStage[]): string | undefined {
  const enabled = stages.filter((stage) => stage.enabled);
  if (enabled.length === 0) return PLAN_TEXTS.noSteps;
  if (enabled.some((stage) => stage.command.trim() === "")) return PLAN_TEXTS.blank;
  if (hasCycle(enabled, stages)) return PLAN_TEXTS.cycle;
  const earlier = new Set<string>();
  for (const stage of enabled) {
    if (!isPlanPath(stage.path)) return PLAN_TEXTS.badPath;
    for (const path of Object.keys(activeNeeds(stage, stages))) {
      if (!enabled.some((entry) => entry.path === path)) return `${stage.path} needs ${path}. Select it first.`;
      if (!earlier.has(path)) return `Move ${path} before ${stage.path}.`;
    }
    earlier.add(stage.path);
  }
  return undefined;
}

/** The selected steps as one Bash script, each in a subshell of its folder; throws the check's text. */
export function deployScript(stages: readonly DeployStage[]): string {
  const failure = checkDeployPlan(stages);
  if (failure) throw new Error(failure);
  const enabled = stages.filter((stage) => stage.enabled);
  const blocks: string[] = [];
  const folders = enabled.filter((stage) => stage.path !== ".");
  if (folders.length > 0) blocks.push(folders.map((stage) => `test -d ${shellQuote(`./${stage.path}`)}`).join("\n"));
  enabled.forEach((stage, i) => {
    const lines = [`printf '%s\\n' ${shellQuote(`[${i + 1}/${enabled.length}] ${stage.path === "." ? "Workspace" : stage.path}`)}`];
    if (stage.platform) lines.push(`# Superbuild target: ${stage.platform}`);
    lines.push("(");
    if (stage.path !== ".") lines.push(`  cd -- ${shellQuote(`./${stage.path}`)}`);
    lines.push(stage.command, ")");
    blocks.push(lines.join("\n"));
  });
  return blocks.join("\n\n");
}
