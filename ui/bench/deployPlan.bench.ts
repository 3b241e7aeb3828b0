// @vitest-environment node
// The deployment planner on a whole scan against parsing the same files alone (the floor: every
// text the planner reads, through the same three parsers). The scan is the one the native
// benchmark writes (BRINDLEX_DEPLOY_SCAN=build-tests/deployment-scan.json, from bench_deployment_scan),
// else one generated here in the same shape: 121 folders with files of about 3 MiB of manifests.

import { readFileSync } from "node:fs";
import { parse as parseJsonc, type ParseError } from "jsonc-parser";
import { parse as parseToml } from "smol-toml";
import { parseDocument } from "yaml";
import { bench, describe } from "vitest";
import { buildDeployPlan, type DeploymentScan } from "../project/deploy/deployPlan";

function manifest(n: number, size: number): string {
  let text = `{\n  "name": "pkg-${n}",\n  "scripts": {"build": "tsc -b", "deploy": "wrangler deploy"},\n`;
  text += `  "dependencies": {"pkg-${Math.floor(n / 2)}": "workspace:*", "react": "^19.0.0"},\n  "description": "`;
  while (text.length + 4 < size) text += "lorem ipsum dolor sit amet ";
  return `${text.slice(0, size - 4)}"\n}\n`;
}

function generated(): DeploymentScan {
  const projects: DeploymentScan["projects"] = { ".": { "package.json": manifest(0, 2000), "pnpm-lock.yaml": "", "turbo.json": '{"tasks": {"deploy": {"dependsOn": ["^build"]}}}\n' } };
  for (let n = 7; n <= 847; n += 7) {
    const files: Record<string, string> = { "package.json": manifest(n, 26_500), "yarn.lock": "" };
    if (n % 3 === 0) files["wrangler.toml"] = `name = "w${n}"\nmain = "src/index.ts"\n`;
    if (n % 5 === 0) files.Dockerfile = "";
    if (n % 2 === 0 && n < 200) files[".github/workflows/deploy.yml"] = "on: push\njobs:\n  deploy:\n    runs-on: ubuntu-latest\n    steps:\n      - run: npm run deploy\n";
    projects[`g${n % 8}/m${n % 5}/m${n % 3}/f${n}`] = files;
  }
  return { projects, warnings: [] };
}

const path = process.env.BRINDLEX_DEPLOY_SCAN;
const scan: DeploymentScan = path ? (JSON.parse(readFileSync(path, "utf8")) as DeploymentScan) : generated();
const folders = Object.keys(scan.projects).length;
const bytes = Object.values(scan.projects).reduce((sum, files) => sum + Object.values(files).reduce((n, text) => n + text.length, 0), 0);

const PARSED = /^(?:package\.json|wrangler\.(?:toml|json|jsonc)|turbo\.json|(?:docker-)?compose\.ya?ml|Cargo\.toml|pyproject\.toml|\.github\/workflows\/.+\.ya?ml)$/;

function parseAlone(): number {
  let count = 0;
  for (const files of Object.values(scan.projects)) {
    for (const [key, text] of Object.entries(files)) {
      if (!PARSED.test(key)) continue;
      if (key.endsWith(".toml")) parseToml(text);
      else if (key.endsWith(".yml") || key.endsWith(".yaml")) parseDocument(text).toJS({ maxAliasCount: 20 });
      else parseJsonc(text, [] as ParseError[], { allowTrailingComma: true });
      count++;
    }
  }
  return count;
}

describe(`deployment plan of ${folders} folders (${(bytes / 1048576).toFixed(2)} MiB of text${path ? ", the native benchmark's scan" : ", generated"})`, () => {
  // Two seconds each: one plan takes about 10 ms, so a shorter run is mostly noise.
  bench("parsing the same files alone (floor)", () => {
    parseAlone();
  }, { time: 2000 });
  bench("buildDeployPlan", () => {
    buildDeployPlan(scan, [], []);
  }, { time: 2000 });
});
