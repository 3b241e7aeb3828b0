// Test support: the real files the readers' mutation runs start from. KiCad's demo boards and
// schematics as installed, and what kicad-cli makes of them (Gerbers in two forms, drill files in
// five, netlists, BOM tables, ZIPs of a fabrication set packed as the build packs them), made
// once per recipe and kicad-cli version in the temporary folder and shared by the runs. Node only.
//
//   readerCorpus() → Promise<Record<ReaderName, Source[]>>
//
// kicad-cli writes the time of the run (and a netlist its source's path) into its outputs; those
// are set to fixed values, and the packed files get a fixed time, so that the same KiCad gives
// the same bytes and a kept seed replays the same case.

import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { promisify } from "node:util";
import { KICAD_CLI, requireProgram } from "./kicadFixture";
import type { Source } from "./mutationRun";
import type { ReaderName } from "./readerTargets";

const run = promisify(execFile);
const DEMOS = "/usr/share/kicad/demos";
const ZIP = "/usr/bin/zip";

// [project folder under the demos, stem]
const PROJECTS: [string, string][] = [
  ["ecc83", "ecc83-pp_v2"],
  ["custom_pads_test", "custom_pads_test"],
  ["royalblue54L_feather/nfc_antenna/RoyalBlue54L-NFC-Antenna", "RoyalBlue54L-NFC-Antenna"],
  ["complex_hierarchy", "complex_hierarchy"],
];

const BOARDS = [
  "test_pads_inside_pads/test_pads_inside_pads.kicad_pcb",
  "custom_pads_test/custom_pads_test.kicad_pcb",
  "ecc83/ecc83-pp_v2.kicad_pcb",
  "royalblue54L_feather/nfc_antenna/RoyalBlue54L-NFC-Antenna/RoyalBlue54L-NFC-Antenna.kicad_pcb",
];
const SCHEMATICS = [
  "flat_hierarchy/flat_hierarchy.kicad_sch",
  "test_pads_inside_pads/test_pads_inside_pads.kicad_sch",
  "simulation/subsheets/subsheet1.kicad_sch",
  "ecc83/ecc83-pp_v2.kicad_sch",
  "complex_hierarchy/complex_hierarchy.kicad_sch",
  "complex_hierarchy/ampli_ht.kicad_sch",
];

// kicad-cli runs, each [output folder or file under the corpus, arguments with {p} for the
// project folder and {o} for the output]. Changing this list makes a new corpus folder.
const RUNS: [string, string[]][] = [
  ...["ecc83-pp_v2", "custom_pads_test", "RoyalBlue54L-NFC-Antenna"].map((stem): [string, string[]] => [`gerbers/${stem}/`, ["pcb", "export", "gerbers", "-o", "{o}", `{p}/${stem}.kicad_pcb`]]),
  ["gerbers-plain/custom_pads_test/", ["pcb", "export", "gerbers", "--precision", "5", "--no-x2", "--disable-aperture-macros", "-l", "F.Cu,F.Mask", "-o", "{o}", "{p}/custom_pads_test.kicad_pcb"]],
  ["drill/alternate/", ["pcb", "export", "drill", "-o", "{o}", "{p}/ecc83-pp_v2.kicad_pcb"]],
  ["drill/route/", ["pcb", "export", "drill", "--excellon-oval-format", "route", "--excellon-separate-th", "-o", "{o}", "{p}/ecc83-pp_v2.kicad_pcb"]],
  ["drill/inch-leading/", ["pcb", "export", "drill", "--excellon-zeros-format", "suppressleading", "-u", "in", "-o", "{o}", "{p}/ecc83-pp_v2.kicad_pcb"]],
  ["drill/trailing/", ["pcb", "export", "drill", "--excellon-zeros-format", "suppresstrailing", "-o", "{o}", "{p}/custom_pads_test.kicad_pcb"]],
  ["drill/keep/", ["pcb", "export", "drill", "--excellon-zeros-format", "keep", "--excellon-min-header", "-o", "{o}", "{p}/RoyalBlue54L-NFC-Antenna.kicad_pcb"]],
  ...["ecc83-pp_v2", "complex_hierarchy", "custom_pads_test"].map((stem): [string, string[]] => [`netlist/${stem}.net`, ["sch", "export", "netlist", "--format", "kicadsexpr", "-o", "{o}", `{p}/${stem}.kicad_sch`]]),
  ["bom/ecc83-pp_v2.csv", ["sch", "export", "bom", "-o", "{o}", "{p}/ecc83-pp_v2.kicad_sch"]],
  ["bom/custom_pads_test.csv", ["sch", "export", "bom", "-o", "{o}", "{p}/custom_pads_test.kicad_sch"]],
  [
    "bom/complex_hierarchy.csv",
    ["sch", "export", "bom", "--fields", "Reference,Value,Footprint,${QUANTITY},${DNP},Datasheet", "--labels", "Reference,Value,Footprint,Qty,DNP,Datasheet", "--group-by", "Value", "--field-delimiter", ";", "-o", "{o}", "{p}/complex_hierarchy.kicad_sch"],
  ],
];

// Each date and time kicad-cli writes, in any of its forms, becomes this one (same shape).
const DATE_TIME = /\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(?:[+-]\d{2}:?\d{2})?/g;
const FIXED_DIGITS = "20250102030405000000";

function normalise(file: string, scratch: string) {
  const text = readFileSync(file, "latin1");
  const fixed = text
    .replace(DATE_TIME, (stamp) => {
      let k = 0;
      return stamp.replace(/\d/g, () => FIXED_DIGITS[k++]);
    })
    .split(scratch)
    .join("/project");
  if (fixed !== text) writeFileSync(file, fixed, "latin1");
}

const filesUnder = (folder: string): string[] =>
  readdirSync(folder, { withFileTypes: true }).flatMap((entry) => (entry.isDirectory() ? filesUnder(join(folder, entry.name)) : [join(folder, entry.name)]));

async function make(folder: string, scratch: string) {
  const project = join(scratch, "p");
  mkdirSync(project);
  for (const [dir] of PROJECTS)
    for (const entry of readdirSync(join(DEMOS, dir), { withFileTypes: true }))
      if (entry.isFile()) copyFileSync(join(DEMOS, dir, entry.name), join(project, entry.name));
  const out = join(scratch, "out");
  const env = { ...process.env, HOME: scratch, XDG_CONFIG_HOME: join(scratch, "config") };
  // A few kicad-cli runs at a time.
  const queue = [...RUNS];
  const lane = async () => {
    for (let next = queue.shift(); next; next = queue.shift()) {
      const [target, args] = next;
      const path = join(out, target);
      mkdirSync(target.endsWith("/") ? path : join(path, ".."), { recursive: true });
      await run(KICAD_CLI, args.map((a) => a.replace("{p}", project).replace("{o}", path)), { cwd: project, env });
    }
  };
  await Promise.all([lane(), lane(), lane(), lane()]);
  for (const file of filesUnder(out)) normalise(file, scratch);
  // The build's own packing of a fabrication folder: the Gerbers and the drill file.
  for (const [stem, drill] of [["ecc83-pp_v2", "drill/alternate"], ["custom_pads_test", "drill/trailing"]]) {
    const set = join(scratch, "zip", stem);
    mkdirSync(set, { recursive: true });
    for (const file of filesUnder(join(out, "gerbers", stem))) copyFileSync(file, join(set, basename(file)));
    copyFileSync(join(out, drill, `${stem}.drl`), join(set, `${stem}.drl`));
    for (const file of filesUnder(set)) utimesSync(file, 1_735_786_800, 1_735_786_800);
    mkdirSync(join(out, "zip"), { recursive: true });
    await run(ZIP, ["-q", "-X", "-D", "-j", "-r", "-y", join(out, "zip", `${stem}.zip`), set]);
  }
  renameSync(out, folder);
}

let made: Promise<string> | undefined;

/** The kicad-cli outputs' folder, made on first use. */
export function corpusFolder(): Promise<string> {
  made ??= (async () => {
    requireProgram(KICAD_CLI, "kicad-cli");
    requireProgram(ZIP, "zip");
    const version = (await run(KICAD_CLI, ["version"])).stdout.trim();
    const key = createHash("sha256").update(JSON.stringify([RUNS, PROJECTS, version, make.toString(), normalise.toString()])).digest("hex").slice(0, 12);
    const folder = join(tmpdir(), `brindlex-reader-corpus-${key}`);
    if (existsSync(join(folder, "zip"))) return folder;
    const scratch = mkdtempSync(join(tmpdir(), "brindlex-reader-corpus-"));
    try {
      await make(folder, scratch);
    } catch (error) {
      // Another run made it meanwhile; theirs is as good.
      if (!existsSync(join(folder, "zip"))) throw error;
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
    return folder;
  })();
  return made;
}

const source = (name: string, path: string): Source => ({ name, bytes: new Uint8Array(readFileSync(path)) });
const demo = (path: string) => source(`demos/${path}`, join(DEMOS, path));

export async function readerCorpus(): Promise<Record<ReaderName, Source[]>> {
  const folder = await corpusFolder();
  const outputs = (dir: string, keep: (path: string) => boolean = () => true) =>
    filesUnder(join(folder, dir))
      .filter(keep)
      .sort()
      .map((path) => source(`kicad-cli/${path.slice(folder.length + 1)}`, path));
  // Layers with something on them, and one that is only a header.
  const layer = (path: string) => !path.endsWith(".gbrjob") && (statSync(path).size > 1000 || path.endsWith("-Edge_Cuts.gm1") || path.endsWith("-Margin.gbr"));
  const boards = BOARDS.map(demo);
  const schematics = SCHEMATICS.map(demo);
  const netlists = outputs("netlist");
  return {
    sexpr: [...boards, ...schematics, ...netlists],
    index: [...boards, ...schematics, ...netlists],
    // A routed board with vias on both sides, for the viewer's own reading of them.
    board: [...boards, demo("interf_u/interf_u.kicad_pcb")],
    schematic: schematics,
    gerber: [...outputs("gerbers", layer), ...outputs("gerbers-plain", layer)],
    excellon: outputs("drill"),
    bom: outputs("bom"),
    zip: outputs("zip"),
  };
}
