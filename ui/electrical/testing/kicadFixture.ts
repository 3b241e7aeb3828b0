// Test support: the KiCad fixture project (tests/support/kicad_fixture.py) made once per fixture
// version in the temporary folder and shared by the test files, and small helpers that run the
// real KiCad programs. Node only.

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const REPO = resolve(__dirname, "../../..");
const SCRIPT = join(REPO, "tests/support/kicad_fixture.py");

export function requireProgram(path: string, name = path): string {
  if (!existsSync(path)) throw new Error(`${name} is missing: scripts/install.sh installs it`);
  return path;
}

export const KICAD_CLI = "/usr/bin/kicad-cli";

/** The fixture folder: blink.kicad_pcb, blink.kicad_sch and out/ (see the script's header). */
export function kicadFixture(): string {
  requireProgram(KICAD_CLI, "kicad-cli");
  requireProgram("/usr/bin/python3", "python3");
  const version = createHash("sha256").update(readFileSync(SCRIPT)).digest("hex").slice(0, 12);
  const folder = join(tmpdir(), `brindlex-kicad-fixture-${version}`);
  if (existsSync(join(folder, "out", "pads.json"))) return folder;
  const scratch = mkdtempSync(join(tmpdir(), "brindlex-kicad-fixture-"));
  try {
    execFileSync("/usr/bin/python3", [SCRIPT, join(scratch, "p"), "--outputs"], {
      stdio: ["ignore", "ignore", "pipe"],
      env: { ...process.env, HOME: scratch, XDG_CONFIG_HOME: join(scratch, "config") },
    });
    try {
      renameSync(join(scratch, "p"), folder);
    } catch (error) {
      // Another test file made it meanwhile; theirs is as good.
      if (!existsSync(join(folder, "out", "pads.json"))) throw error;
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
  return folder;
}

const KICAD10 = join(REPO, "tests/support/kicad10.sh");

/** The fixture re-saved by KiCad 10 (the test root of tests/support/kicad10.sh, through
 * bubblewrap) with KiCad 10's own outputs: blink.kicad_pcb and blink.kicad_sch in the 10
 * format, out/blink.net, out/blink.svg (the sheet), out/gerbers/, out/{F,B}_Cu.svg and out/{F,B}_Cu_nodrill.svg, and
 * out/pads.json from KiCad 10's pcbnew. A missing root fails, naming the install script. */
export function kicad10Fixture(): string {
  const nine = kicadFixture();
  const root = execFileSync("/bin/sh", [KICAD10, "root"], { encoding: "utf8" }).trim();
  const versions = existsSync(root + ".versions") ? readFileSync(root + ".versions") : "";
  // The outputs below are part of the version: a changed list makes a new folder.
  const version = createHash("sha256").update(readFileSync(join(nine, "blink.kicad_pcb"))).update(versions).update(readFileSync(KICAD10)).update(kicad10Fixture.toString()).digest("hex").slice(0, 12);
  const folder = join(tmpdir(), `brindlex-kicad10-fixture-${version}`);
  if (existsSync(join(folder, "out", "pads.json"))) return folder;
  const scratch = mkdtempSync(join(tmpdir(), "brindlex-kicad10-fixture-"));
  try {
    const project = join(scratch, "p");
    const out = join(project, "out");
    mkdirSync(join(out, "gerbers"), { recursive: true });
    for (const name of ["blink.kicad_pcb", "blink.kicad_sch", "blink.kicad_pro"]) copyFileSync(join(nine, name), join(project, name));
    const cli = join(scratch, "kicad-cli");
    const python = join(scratch, "python3");
    execFileSync("/bin/sh", [KICAD10, "wrapper", cli, scratch], { stdio: "ignore" });
    execFileSync("/bin/sh", [KICAD10, "python", python, scratch], { stdio: "ignore" });
    const env = { ...process.env, HOME: scratch, XDG_CONFIG_HOME: join(scratch, "config") };
    const run = (...args: string[]) => execFileSync(cli, args, { cwd: project, stdio: ["ignore", "ignore", "pipe"], env });
    run("pcb", "upgrade", "--force", join(project, "blink.kicad_pcb"));
    run("sch", "upgrade", "--force", join(project, "blink.kicad_sch"));
    run("sch", "export", "netlist", "--format", "kicadsexpr", "-o", join(out, "blink.net"), join(project, "blink.kicad_sch"));
    run("sch", "export", "svg", "--exclude-drawing-sheet", "--black-and-white", "-o", out, join(project, "blink.kicad_sch"));
    run("pcb", "export", "gerbers", "-o", join(out, "gerbers") + "/", join(project, "blink.kicad_pcb"));
    run("pcb", "export", "drill", "-o", join(out, "gerbers") + "/", join(project, "blink.kicad_pcb"));
    for (const layer of ["F.Cu", "B.Cu"]) {
      const base = ["pcb", "export", "svg", "-l", layer, "--mode-single", "--exclude-drawing-sheet", "--fit-page-to-board", "--black-and-white"];
      run(...base, "-o", join(out, `${layer.replace(".", "_")}.svg`), join(project, "blink.kicad_pcb"));
      run(...base, "--drill-shape-opt", "0", "-o", join(out, `${layer.replace(".", "_")}_nodrill.svg`), join(project, "blink.kicad_pcb"));
    }
    const pads = execFileSync(python, ["-I", "-c", PADS_SCRIPT, join(project, "blink.kicad_pcb")], { cwd: project, encoding: "utf8", env });
    writeFileSync(join(out, "pads.json"), pads);
    try {
      renameSync(project, folder);
    } catch (error) {
      if (!existsSync(join(folder, "out", "pads.json"))) throw error;
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
  return folder;
}

const PADS_SCRIPT = `
import json, sys, pcbnew
b = pcbnew.LoadBoard(sys.argv[1])
print(json.dumps(sorted([fp.GetReference(), p.GetNumber(), p.GetNetname()] for fp in b.GetFootprints() for p in fp.Pads())))`;

/** Runs `python3` (Debian's, which has pcbnew) on a script text with arguments; stdout as text. */
export function pcbnewScript(script: string, ...args: string[]): string {
  return execFileSync("/usr/bin/python3", ["-c", script, ...args], { encoding: "utf8", maxBuffer: 256 << 20 });
}

/** (ref, pad, net) of every pad pcbnew lists for a board, sorted. */
export function pcbnewPads(board: string): string[][] {
  return JSON.parse(pcbnewScript(PADS_SCRIPT, board)) as string[][];
}
