// What earlier jobs left in the project, read from the scan's file list: the saved builds (a
// complete build or Beacon folder becomes a finished job again) and the routed-board
// comparison (a routed board beside the input copy it was routed from).

import type { EeTask } from "../readiness";
import { EXPORTS_FOLDER, isBoard, stemOf, type PanelFile } from "./files";
import type { JobReport, PanelJob } from "./store";

const BUILD_FOLDER = /^brindlex-exports\/(build|beacon)-[0-9a-f]{10}$/;
const ROUTED_FOLDER = /^brindlex-exports\/(beacon|build|router)-[0-9a-f]{10}$/;

// The outputs a saved build lists after its board and schematic, in this order, when present.
const OUTPUTS = ["before-drc.json", "drc.json", "erc.json", "assembly.glb", "assembly.step", "gerbers.zip", "bom.csv", "connections.net", "pin-map.json"];
// What a folder must hold to count as a build besides its board and schematic.
const REQUIRED = ["gerbers.zip", "drc.json", "erc.json", "assembly.glb"];

export interface SavedBuild {
  job: PanelJob;
  /** When its Gerbers were written (ms). */
  date: number;
}

function folderAndName(path: string): [string, string] {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? ["", path] : [path.slice(0, slash), path.slice(slash + 1)];
}

/** Complete build and Beacon folders among the files, newest first. */
export function savedBuilds(files: readonly PanelFile[]): SavedBuild[] {
  const folders = new Map<string, Map<string, PanelFile>>();
  for (const file of files) {
    if (file.size <= 0) continue;
    const [folder, name] = folderAndName(file.path);
    if (!BUILD_FOLDER.test(folder)) continue;
    let entries = folders.get(folder);
    if (!entries) folders.set(folder, (entries = new Map()));
    entries.set(name, file);
  }
  const builds: SavedBuild[] = [];
  for (const [folder, entries] of folders) {
    if (!REQUIRED.every((name) => entries.has(name))) continue;
    const board = [...entries.keys()].find((name) => isBoard(name) && entries.has(`${stemOf(name)}.kicad_sch`));
    if (!board) continue;
    const inFolder = (name: string) => `${folder}/${name}`;
    const report: JobReport = {
      directory: folder,
      ok: true,
      log: "",
      files: [inFolder(board), inFolder(`${stemOf(board)}.kicad_sch`), ...OUTPUTS.filter((name) => entries.has(name)).map(inFolder)],
    };
    const task: EeTask = folder.startsWith(`${EXPORTS_FOLDER}beacon-`) ? "beacon" : "build";
    builds.push({ job: { id: folder, task, source: inFolder(board), restored: true, report }, date: entries.get("gerbers.zip")!.modified });
  }
  return builds.sort((a, b) => b.date - a.date);
}

export interface RoutedComparison {
  /** The input copy the board was routed from. */
  before: string;
  after: string;
}

/** A routed board and its input copy, when the board comes from a routing job. */
export function routedComparison(files: readonly PanelFile[], board: string): RoutedComparison | undefined {
  if (!isBoard(board) || board.split("/").some((segment) => segment === "" || segment.startsWith("."))) return undefined;
  const [folder, name] = folderAndName(board);
  const beside = (file: string) => (folder ? `${folder}/${file}` : file);
  const before = beside(`input/${name}`);
  const listed = (path: string) => files.some((file) => file.path === path);
  if (ROUTED_FOLDER.test(folder) || (listed(before) && listed(beside("before-drc.json")) && listed(beside("drc.json")))) return { before, after: board };
  return undefined;
}
