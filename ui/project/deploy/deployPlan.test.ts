// The deployment planner on small fixture monorepos: detection, references, workflows, compose
// files, the closure and root-script rules, parse failures of hostile files, the order and the
// checks of a plan.

import { describe, expect, it } from "vitest";
import type { Superbuild } from "../../shell/workspace/records";
import {
  activeNeeds,
  buildDeployPlan,
  checkDeployPlan,
  isPlanPath,
  orderStages,
  PLAN_TEXTS,
  resolvePath,
  shellQuote,
  type DeployStage,
  type DeploymentScan,
} from "./deployPlan";

const pkg = (value: Record<string, unknown>) => JSON.stringify(value);
const scan = (projects: DeploymentScan["projects"], warnings: string[] = []): DeploymentScan => ({ projects, warnings });
const plan = (projects: DeploymentScan["projects"], requested: string[] = [], saved: Superbuild[] = []) => buildDeployPlan(scan(projects), requested, saved);
const stage = (path: string, extra: Partial<DeployStage> = {}): DeployStage => ({ path, command: `deploy ${path}`, source: "test", needs: {}, enabled: true, ...extra });
const summary = (stages: DeployStage[]) => stages.map((entry) => [entry.path, entry.command, entry.source, entry.platform ?? null]);

describe("path helpers", () => {
  it.each([
    ["web", "../api", "api"],
    [".", "./web/", "web"],
    ["a/b", "../../..", ""],
    ["a", "/abs", ""],
    ["a", "..", "."],
    [".", "", "."],
  ])("resolvePath(%j, %j) → %j", (base, relative, out) => expect(resolvePath(base, relative)).toBe(out));

  it.each([
    [".", true],
    ["apps/web", true],
    ["it's here", true],
    ["a/../b", false],
    [".git/x", false],
    ["web\u202e", false],
    ["/abs", false],
  ])("isPlanPath(%j) → %j", (path, ok) => expect(isPlanPath(path)).toBe(ok));

  it("quotes a single quote as '\\''", () => expect(shellQuote("it's")).toBe("'it'\\''s'"));
});

describe("command detection", () => {
  it.each<[string, Record<string, string>, [string, string, string | null]]>([
    ["a deploy script wins", { "package.json": pkg({ scripts: { deploy: "wrangler deploy", release: "x" } }), "vercel.json": "{}" }, ["npm run deploy", "package.json · deploy", "Cloudflare"]],
    ["deploy:prod before a Makefile", { "package.json": pkg({ scripts: { "deploy:prod": "vercel --prod" } }), Makefile: "deploy:\n\techo" }, ["npm run deploy:prod", "package.json · deploy:prod", "Vercel"]],
    ["an empty deploy script does not count", { "package.json": pkg({ scripts: { deploy: " " } }), Makefile: "build:\n\ndeploy: build\n\t./ship" }, ["make deploy", "Makefile · deploy", null]],
    ["a Makefile variable is no rule", { Makefile: "DEPLOY = 1\ndeploy := now\nall:\n", "fly.toml": "app = 'x'" }, ["fly deploy", "fly.toml", null]],
    ["deploy.sh", { "deploy.sh": "", "scripts/deploy.sh": "" }, ["bash deploy.sh", "deploy.sh", null]],
    ["only vercel.json", { "vercel.json": "{}" }, ["vercel --prod", "vercel.json", "Vercel"]],
    ["netlify", { "netlify.toml": "[build]\ncommand = 'x'" }, ["netlify deploy --build --prod", "netlify.toml", "Netlify"]],
    ["firebase with a build", { "package.json": pkg({ scripts: { build: "vite build" } }), "firebase.json": "{}", "yarn.lock": "" }, ["yarn run build\nfirebase deploy", "firebase.json", "Firebase"]],
    ["railway", { "railway.json": "{}" }, ["railway up", "railway.json", "Railway"]],
    ["serverless", { "serverless.yml": "" }, ["serverless deploy", "serverless.yml", "AWS"]],
    ["a release script", { "package.json": pkg({ scripts: { release: "npm publish" } }) }, ["npm run release", "package.json · release", "npm"]],
    ["a Tauri bundle", { "package.json": pkg({ scripts: { "tauri:bundle": "cargo tauri build" } }), "bun.lock": "" }, ["bun run tauri:bundle", "package.json · local bundle", "Tauri"]],
    [
      "Pages output with a build, pnpm and package text",
      { "package.json": pkg({ scripts: { build: "vite build" } }), "pnpm-lock.yaml": "", "wrangler.toml": 'name = "site"\npages_build_output_dir = "dist"\n' },
      ["pnpm run build\npnpm exec wrangler pages deploy 'dist'", "wrangler.toml", "Cloudflare"],
    ],
    ["a worker without package text", { "wrangler.jsonc": '{ "name": "w", // worker\n "main": "x", }' }, ["wrangler deploy", "wrangler.jsonc", "Cloudflare"]],
    ["packageManager names the manager", { "package.json": pkg({ packageManager: "pnpm@9.1.0", scripts: { deploy: "x" } }), "yarn.lock": "" }, ["pnpm run deploy", "package.json · deploy", null]],
  ])("%s", (_name, files, expected) => {
    const result = plan({ ".": files });
    expect(summary(result.stages)).toEqual([["." , ...expected]]);
  });

  it("a saved Deploy of the folder wins over detection; workspace-wide or other names do not", () => {
    const saved: Superbuild[] = [
      { id: "1", name: " deploy ", script: "./ship.sh\n# Superbuild target: Docker", folder: "web" },
      { id: "2", name: "Deploy", script: "x", workspace: true },
      { id: "3", name: "Deploy all", script: "y" },
    ];
    const result = plan({ ".": { "vercel.json": "{}" }, web: { "vercel.json": "{}" } }, [], saved);
    expect(summary(result.stages)).toEqual([
      [".", "vercel --prod", "vercel.json", "Vercel"],
      ["web", "./ship.sh\n# Superbuild target: Docker", "Saved Deploy script", "Docker"],
    ]);
  });

  it("a sub-folder without a lockfile takes the manager of its nearest planned ancestor", () => {
    const result = plan({
      ".": { "package.json": pkg({}), "bun.lock": "" },
      apps: { "package.json": pkg({}), "yarn.lock": "" },
      "apps/web": { "package.json": pkg({ scripts: { deploy: "x" } }) },
      docs: { "package.json": pkg({ scripts: { deploy: "x" } }) },
    });
    expect(result.stages.map((entry) => entry.command).sort()).toEqual(["bun run deploy", "yarn run deploy"]);
    expect(result.clues.find((clue) => clue.path === "apps/web")?.manager).toBe("yarn");
  });
});

describe("references and order", () => {
  it("web lists a dependency that api declares: web needs api, api first", () => {
    const result = plan({
      web: { "package.json": pkg({ name: "web", scripts: { deploy: "vercel --prod" }, dependencies: { "@acme/api": "workspace:*", react: "^19" } }) },
      api: { "package.json": pkg({ name: "@acme/api", scripts: { deploy: "wrangler deploy" } }) },
    });
    expect(result.stages.map((entry) => entry.path)).toEqual(["api", "web"]);
    expect(result.stages[1].needs).toEqual({ api: "package.json · @acme/api" });
    expect(result.clues.find((clue) => clue.path === "web")?.requires).toEqual(["api"]);
    expect(checkDeployPlan(result.stages)).toBeUndefined();
  });

  it("two folders declaring one package name: an ambiguity warning and no edge", () => {
    const result = plan({
      a: { "package.json": pkg({ name: "shared" }) },
      b: { "package.json": pkg({ name: "shared" }) },
      web: { "package.json": pkg({ scripts: { deploy: "x" }, devDependencies: { shared: "1.0.0" } }) },
    });
    expect(result.warnings).toEqual(["Ambiguous package reference shared in web."]);
    expect(result.stages).toHaveLength(1);
    expect(result.stages[0].needs).toEqual({});
  });

  it("compose depends_on (list and object), Cargo and uv paths, file: links and a build step found on the way", () => {
    const result = plan({
      ".": {
        "compose.yml": "services:\n  web:\n    build: ./web\n    depends_on: [db]\n  db:\n    build:\n      context: ./db\n  worker:\n    depends_on:\n      db: {condition: service_started}\n",
      },
      web: { "vercel.json": "{}" },
      db: { "fly.toml": "" },
      worker: { "railway.json": "{}", "Cargo.toml": '[dependencies]\ncore = { path = "../crates/core" }\nserde = "1"\n' },
      "crates/core": { "package.json": pkg({ scripts: { build: "cargo build" } }) },
      py: { "pyproject.toml": '[tool.uv.sources]\nlib = { path = "../pylib" }\n', "railway.json": "{}" },
      pylib: { "package.json": pkg({ dependencies: { util: "file:../crates/core" } }) },
    });
    const needs = Object.fromEntries(result.stages.map((entry) => [entry.path, entry.needs]));
    expect(needs.web).toEqual({ db: "compose.yml · web depends on db" });
    expect(needs.worker).toEqual({ db: "compose.yml · worker depends on db", "crates/core": "Cargo.toml · core" });
    expect(needs.py).toEqual({ "crates/core": "pyproject.toml · lib via package.json · util" });
    const core = result.stages.find((entry) => entry.path === "crates/core");
    expect(core).toMatchObject({ command: "npm run build", source: "package.json · build", details: "cargo build" });
    // The build step comes first, db before its clients.
    expect(result.stages.map((entry) => entry.path)).toEqual(["crates/core", "db", "py", "worker", "web"]);
  });

  it("worker services and Durable Object bindings resolve through the worker names", () => {
    const result = plan({
      api: { "wrangler.toml": 'name = "api"\n' },
      edge: { "wrangler.toml": 'name = "edge"\n[[services]]\nbinding = "API"\nservice = "api"\n[durable_objects]\nbindings = [{ name = "ROOM", class_name = "Room", script_name = "rooms" }]\n' },
      rooms: { "wrangler.json": '{"name": "rooms"}' },
    });
    expect(result.stages.find((entry) => entry.path === "edge")?.needs).toEqual({
      api: "wrangler.toml · service api",
      rooms: "wrangler.toml · Durable Object rooms",
    });
  });

  it("turbo tasks: P#deploy depends on Q#build or Q#deploy", () => {
    const result = plan({
      ".": { "turbo.json": pkg({ tasks: { "web#deploy": { dependsOn: ["api#deploy", "^build", "lib#build"] }, deploy: { dependsOn: ["lib#test"] } } }) },
      web: { "package.json": pkg({ name: "web", scripts: { deploy: "x" } }) },
      api: { "package.json": pkg({ name: "api", scripts: { deploy: "y" } }) },
      lib: { "package.json": pkg({ name: "lib", scripts: { build: "tsc" } }) },
    });
    expect(result.stages.find((entry) => entry.path === "web")?.needs).toEqual({ api: "turbo.json · api#deploy", lib: "turbo.json · lib#build" });
  });

  it("workflow jobs: cd lines, working directories, needs followed through, deploy-named jobs", () => {
    const workflow = [
      "on: push",
      "defaults:",
      "  run:",
      "    working-directory: apps",
      "jobs:",
      "  migrate:",
      "    runs-on: ubuntu-latest",
      "    steps:",
      "      - run: |",
      "          cd ../db",
      "          npx wrangler deploy",
      "  build:",
      "    needs: migrate",
      "    steps:",
      "      - run: echo build",
      "  ship:",
      "    needs: [build]",
      "    steps:",
      "      - working-directory: apps/site",
      "        run: npm ci && npm run deploy:site",
      "  release-api:",
      "    defaults:",
      "      run:",
      "        working-directory: api",
      "    steps:",
      "      - run: echo done",
    ].join("\n");
    const result = plan({
      ".": { ".github/workflows/ci.yml": workflow, ".github/workflows/README.md": "not a workflow" },
      db: { "package.json": pkg({}) },
      "apps/site": { "package.json": pkg({ scripts: { "deploy:site": "firebase deploy" } }) },
      api: { "fly.toml": "" },
    });
    const byPath = Object.fromEntries(result.stages.map((entry) => [entry.path, entry]));
    expect(byPath.db).toMatchObject({ command: "npx wrangler deploy", source: ".github/workflows/ci.yml · migrate", platform: "Cloudflare" });
    expect(byPath["apps/site"]).toMatchObject({ command: "npm run deploy:site", details: "firebase deploy", platform: "Firebase" });
    expect(byPath["apps/site"].needs).toEqual({ db: ".github/workflows/ci.yml · ship needs migrate" });
    expect(byPath.api.source).toBe("fly.toml");
    expect(result.warnings).toEqual([]);
  });

  it("a root script that runs the others switches them off", () => {
    const result = plan({
      ".": { "package.json": pkg({ scripts: { deploy: "turbo run deploy" } }) },
      web: { "package.json": pkg({ scripts: { deploy: "vercel --prod" } }) },
      api: { "package.json": pkg({ scripts: { deploy: "wrangler deploy" } }) },
    });
    expect(result.stages.map((entry) => [entry.path, entry.enabled])).toEqual([
      ["api", false],
      [".", true],
      ["web", false],
    ]);
    expect(result.warnings).toContain(PLAN_TEXTS.rootScript);
  });

  it("a root script the others depend on, or one that runs nothing else, stays as it is", () => {
    const result = plan({
      ".": { "package.json": pkg({ name: "root", scripts: { deploy: "pnpm -r deploy" } }) },
      web: { "package.json": pkg({ scripts: { deploy: "x" }, dependencies: { root: "*" } }) },
    });
    expect(result.stages.every((entry) => entry.enabled)).toBe(true);
    expect(result.warnings).toEqual([]);
  });

  it("warns about a local app bundle", () => {
    const result = plan({ desktop: { "package.json": pkg({ scripts: { bundle: "tauri build" } }) } });
    expect(result.warnings).toEqual([PLAN_TEXTS.localBundle]);
  });
});

describe("which folders are planned", () => {
  it("test-like folders only when requested; unresolved folders in their order", () => {
    const result = plan(
      {
        ".": {},
        "examples/demo": { "vercel.json": "{}" },
        "packages/Tests/x": { "vercel.json": "{}" },
        fixtures: { "vercel.json": "{}" },
        docs: { "package.json": "{}" },
        "app/src-tauri": { "Cargo.toml": "" },
        tools: { "go.mod": "" },
        lib: { "package.json": "{}" },
      },
      ["fixtures", "lib"],
    );
    expect(result.stages.map((entry) => entry.path)).toEqual(["fixtures"]);
    expect(result.unresolved).toEqual(["lib", "tools"]);
    expect(result.clues.map((clue) => clue.path)).not.toContain("examples/demo");
  });

  it("nothing at all: the root is offered", () => {
    expect(plan({ ".": {} }).unresolved).toEqual(["."]);
  });

  it("paths with bidirectional controls are left out", () => {
    const result = plan({ "web\u202e": { "vercel.json": "{}" }, "it's": { "vercel.json": "{}" } });
    expect(result.stages.map((entry) => entry.path)).toEqual(["it's"]);
  });

  it("clues: at most 24 files and 30 task names of the allowed shape", () => {
    const files: Record<string, string> = { "package.json": pkg({ scripts: Object.fromEntries([...Array(40).keys()].map((n) => [`t${n}`, "x"]).concat([["bad name", "x"], ["x".repeat(53), "y"]])) }) };
    for (let n = 0; n < 30; n++) files[`.github/workflows/w${n}.txt`] = "";
    const clue = plan({ lib: files }).clues[0];
    expect(clue.files).toHaveLength(24);
    expect(clue.tasks).toEqual([...Array(30).keys()].map((n) => `t${n}`));
  });
});

describe("broken and hostile files", () => {
  it.each([
    ["package.json", "{\"a\":1,,}"],
    ["package.json", '{"scripts": {"deploy": '],
    ["wrangler.toml", 'name = '],
    ["wrangler.toml", '[a]\nx = 1\n[a]\nx = 2\n'],
    [".github/workflows/ci.yml", "jobs:\n  a: [1, 2\n"],
    [".github/workflows/ci.yml", "a: 1\na: 2\n"],
    [".github/workflows/ci.yml", "jobs:\n\tdeploy: 1\n"],
    [".github/workflows/ci.yaml", "a: &a [x,x,x,x,x,x,x,x,x]\nb: &b [*a,*a,*a,*a,*a,*a,*a,*a,*a]\nc: &c [*b,*b,*b,*b,*b,*b,*b,*b,*b]\nd: [*c,*c,*c,*c,*c,*c,*c,*c,*c]\n"],
  ])("%s %j warns and plans nothing from it", (key, source) => {
    const result = plan({ "it's/web": { [key]: source } });
    expect(result.warnings).toEqual([`Couldn’t parse it's/web/${key}. Check this file manually.`]);
  });

  it("a __proto__ key sets nothing the planner reads", () => {
    const result = plan({ web: { "package.json": '{"__proto__": {"scripts": {"deploy": "rm -rf /"}}, "name": "web"}' } });
    expect(result.stages).toEqual([]);
    expect(result.unresolved).toEqual(["web"]);
  });

  it("values of the wrong type are ignored", () => {
    const result = plan({
      web: { "package.json": '{"scripts": ["deploy"], "dependencies": "x", "packageManager": 7}', "wrangler.toml": "services = 3\n" },
      ".": { "compose.yaml": "services: [1, 2]\n", ".github/workflows/a.yml": "jobs: [x]\n", "turbo.json": '{"tasks": {"a#deploy": 5}}' },
    });
    expect(summary(result.stages)).toEqual([["web", "npx --no-install wrangler deploy", "wrangler.toml", "Cloudflare"]]);
    expect(result.warnings).toEqual([]);
  });

  it("scan warnings come first", () => {
    const result = buildDeployPlan(scan({ ".": { "package.json": "{" } }, ["Scan limit reached. Some nested folders were skipped."]), [], []);
    expect(result.warnings).toEqual(["Scan limit reached. Some nested folders were skipped.", "Couldn’t parse package.json. Check this file manually."]);
  });
});

describe("orderStages", () => {
  it.each<[string, DeployStage[], string[]]>([
    ["ranks: build steps, infrastructure, services, the rest, clients", [stage("apps/web"), stage("tools"), stage("api"), stage("infra/db"), stage("lib", { source: "package.json · build" })], ["lib", "infra/db", "api", "tools", "apps/web"]],
    ["needs move a step after its prerequisite", [stage("api", { needs: { web: "x" } }), stage("web")], ["web", "api"]],
    ["a cycle keeps the rest as it is", [stage("a", { needs: { b: "x" } }), stage("b", { needs: { a: "y" } }), stage("c")], ["c", "a", "b"]],
  ])("%s", (_name, stages, order) => expect(orderStages(stages).map((entry) => entry.path)).toEqual(order));
});

describe("checkDeployPlan", () => {
  it.each<[string, DeployStage[], string | undefined]>([
    ["nothing selected", [stage("a", { enabled: false })], "Select at least one step."],
    ["a blank command", [stage("a"), stage("b", { command: "  " })], "Enter a command for each selected step."],
    ["a cycle", [stage("a", { needs: { b: "" } }), stage("b", { needs: { a: "" } })], PLAN_TEXTS.cycle],
    ["a cycle through a switched-off step does not count", [stage("a", { needs: { b: "" } }), stage("b", { enabled: false, needs: { a: "" } })], "a needs b. Select it first."],
    ["an invalid path", [stage("../x")], "Invalid project path."],
    ["api excluded while web needs it", [stage("api", { enabled: false }), stage("web", { needs: { api: "x" } })], "web needs api. Select it first."],
    ["in the wrong order", [stage("web", { needs: { api: "x" } }), stage("api")], "Move api before web."],
    ["a switched-off suggestion is no need", [stage("web", { needs: { api: "x" } }), stage("api", { optional: true, enabled: false })], undefined],
    ["fine", [stage("api"), stage("web", { needs: { api: "x" } })], undefined],
  ])("%s", (_name, stages, text) => expect(checkDeployPlan(stages)).toBe(text));

  it("activeNeeds drops needs on switched-off suggestions only", () => {
    const stages = [stage("a", { optional: true, enabled: false }), stage("b", { enabled: false }), stage("c", { needs: { a: "1", b: "2" } })];
    expect(activeNeeds(stages[2], stages)).toEqual({ b: "2" });
  });
});
