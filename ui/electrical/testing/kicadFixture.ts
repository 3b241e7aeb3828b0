// Test support: the KiCad fixture project (tests/support/kicad_fixture.py) made once per fixture
// version in the temporary folder and shared by the test files, and small helpers that run the
// real KiCad programs. Node only.

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, renameSync, rmSync } from "node:fs";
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

/** Runs `python3` (Debian's, which has pcbnew) on a script text with arguments; stdout as text. */
export function pcbnewScript(script: string, ...args: string[]): string {
  return execFileSync("/usr/bin/python3", ["-c", script, ...args], { encoding: "utf8", maxBuffer: 256 << 20 });
}

/** (ref, pad, net) of every pad pcbnew lists for a board, sorted. */
export function pcbnewPads(board: string): string[][] {
  const script = `
import json, sys, pcbnew
b = pcbnew.LoadBoard(sys.argv[1])
print(json.dumps(sorted([fp.GetReference(), p.GetNumber(), p.GetNetname()] for fp in b.GetFootprints() for p in fp.Pads())))`;
  return JSON.parse(pcbnewScript(script, board)) as string[][];
}
