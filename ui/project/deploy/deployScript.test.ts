// @vitest-environment node
// The scripts a plan turns into, run for real: /bin/bash in errexit and pipefail mode (as the
// Superbuild runner starts them) in a temporary tree, with stub deploy tools on PATH that log
// where and with what they ran.

import { spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { deployScript, type DeployStage } from "./deployPlan";

let tree: string;
let bin: string;
let log: string;

function stub(name: string, body = ""): void {
  const path = join(bin, name);
  writeFileSync(path, `#!/bin/sh\nprintf '%s|%s|%s\\n' "$(basename "$PWD")" "${name}" "$*" >> "${log}"\n${body}\n`);
  chmodSync(path, 0o755);
}

function run(script: string) {
  const done = spawnSync("/bin/bash", ["-e", "-o", "pipefail", "-c", script], {
    cwd: tree,
    env: { PATH: `${bin}:/usr/bin:/bin`, HOME: tree },
    encoding: "utf8",
  });
  let calls: string[] = [];
  try {
    calls = readFileSync(log, "utf8").split("\n").filter(Boolean);
  } catch {
    calls = [];
  }
  return { code: done.status, out: done.stdout, err: done.stderr, calls };
}

const stage = (path: string, command: string, extra: Partial<DeployStage> = {}): DeployStage => ({ path, command, source: "test", needs: {}, enabled: true, ...extra });

beforeEach(() => {
  tree = mkdtempSync(join(tmpdir(), "brindlex-deploy-"));
  bin = join(tree, ".bin");
  log = join(tree, ".calls");
  mkdirSync(bin);
  for (const folder of ["api", "it's web", "db", "web"]) mkdirSync(join(tree, folder));
  stub("wrangler");
  stub("vercel");
  stub("fly", "exit 3");
});

afterEach(() => rmSync(tree, { recursive: true, force: true }));

describe("deployScript under bash -e -o pipefail", () => {
  it("runs each step in its folder, in order, with the quoted paths and the progress lines", () => {
    const script = deployScript([
      stage("db", "wrangler d1 migrations apply", { platform: "Cloudflare" }),
      stage("it's web", "vercel --prod\nvercel alias set 'a b'", { needs: { db: "x" } }),
      stage("api", "echo skipped", { enabled: false }),
      stage(".", "wrangler deploy --name \"$(basename \"$PWD\")\""),
    ]);
    expect(script).toContain("test -d './it'\\''s web'");
    expect(script).toContain("# Superbuild target: Cloudflare");
    const result = run(script);
    expect(result.err).toBe("");
    expect(result.code).toBe(0);
    expect(result.out).toBe("[1/3] db\n[2/3] it's web\n[3/3] Workspace\n");
    const root = tree.split("/").pop();
    expect(result.calls).toEqual(["db|wrangler|d1 migrations apply", "it's web|vercel|--prod", "it's web|vercel|alias set a b", `${root}|wrangler|deploy --name ${root}`]);
  });

  it("a failing step stops the rest and the exit status says so", () => {
    const result = run(deployScript([stage("api", "fly deploy"), stage("web", "vercel --prod")]));
    expect(result.code).toBe(3);
    expect(result.out).toBe("[1/2] api\n");
    expect(result.calls).toEqual(["api|fly|deploy"]);
  });

  it("a failure inside a pipe stops it too", () => {
    const result = run(deployScript([stage("api", "false | cat"), stage("web", "vercel --prod")]));
    expect(result.code).toBe(1);
    expect(result.calls).toEqual([]);
  });

  it("a missing folder fails before any step runs", () => {
    rmSync(join(tree, "web"), { recursive: true });
    const result = run(deployScript([stage("api", "wrangler deploy"), stage("web", "vercel --prod")]));
    expect(result.code).toBe(1);
    expect(result.out).toBe("");
    expect(result.calls).toEqual([]);
  });

  it("a step's cd stays inside its own subshell", () => {
    const result = run(deployScript([stage("api", "cd ../db && wrangler deploy"), stage("web", "vercel --prod")]));
    expect(result.code).toBe(0);
    expect(result.calls).toEqual(["db|wrangler|deploy", "web|vercel|--prod"]);
  });

  it("refuses a plan that fails its check", () => {
    expect(() => deployScript([stage("web", "vercel", { needs: { api: "x" } }), stage("api", "x")])).toThrow("Move api before web.");
  });
});
