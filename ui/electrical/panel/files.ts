// What the electrical panel makes of a file name: its class (board, schematic, Gerber …), the
// view that shows it, whether a file opens in the panel at all, and which design a scan picks
// when the profile names none. Pure functions over relative "/" paths.

import type { EeScanFile } from "../../shell/native/nativeTypes";
import { isValidRelativePath } from "../../shell/paths";
import { isGerberClass } from "../gerberSets";

export type PanelView = "design" | "bom" | "pins" | "gerbers" | "model" | "tools" | "skills";

/** One file of a scan (`EeScan` entry); manual paths carry size and modified 0. */
export type PanelFile = EeScanFile;

export const EXPORTS_FOLDER = "brindlex-exports/";

/** The extension of the last segment, lower-cased; "" without one. */
export function extensionOf(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

const DESIGN = new Set(["kicad_pcb", "kicad_sch", "net", "csv"]);
const MODEL = new Set(["stl", "glb", "obj", "stp", "step", "igs", "iges"]);

export const isBoard = (path: string) => extensionOf(path) === "kicad_pcb";
export const isSchematic = (path: string) => extensionOf(path) === "kicad_sch";
export const isProjectFile = (path: string) => extensionOf(path) === "kicad_pro";
export const isDesignFile = (path: string) => DESIGN.has(extensionOf(path));
export const isModelFile = (path: string) => MODEL.has(extensionOf(path));
/** Gerber and drill files (the Protel layer names and inner layers included) and ZIPs. */
export const isGerberFile = isGerberClass;
export const isRoutingFile = (path: string) => extensionOf(path) === "dsn";
/** A board or schematic: what the Design view draws. */
export const isDrawing = (path: string) => isBoard(path) || isSchematic(path);

/** The view that shows a file, or nothing. */
export function viewOfFile(path: string): PanelView | undefined {
  if (isModelFile(path)) return "model";
  if (isGerberFile(path)) return "gerbers";
  if (isRoutingFile(path)) return "tools";
  if (isProjectFile(path) || isDrawing(path)) return "design";
  const extension = extensionOf(path);
  if (extension === "csv") return "bom";
  if (extension === "net") return "pins";
  return undefined;
}

// Tables and archives are electrical only when their path says what they hold.
const TABLE_HINTS = ["bom", "gerber", "fabrication", "fab/", "cam/", "manufactur", "materials", "parts"];

/** Files that open in the panel: those with a view; CSV and ZIP files only with a telling path. */
export function isElectricalFile(path: string): boolean {
  if (viewOfFile(path) === undefined) return false;
  const extension = extensionOf(path);
  if (extension !== "csv" && extension !== "zip") return true;
  const lower = path.toLowerCase();
  return TABLE_HINTS.some((hint) => lower.includes(hint));
}

/** A relative path the panel accepts: the shell's rule (no "..", ".git", control characters). */
export const isPlainRelativePath = isValidRelativePath;

/** The path without the extension of its last segment. */
export function stemOf(path: string): string {
  const slash = path.lastIndexOf("/");
  const dot = path.lastIndexOf(".");
  return dot > slash ? path.slice(0, dot) : path;
}

const folderOf = (path: string) => path.slice(0, path.lastIndexOf("/") + 1);

/** The stem of the KiCad project a file belongs to: its own when a project file, board or
 * schematic of that stem lies beside it (it is a project's board or root sheet), else that of
 * the project file in its folder (a sub-sheet, or an output such as a parts list, belongs to
 * the project it sits with), else its own. */
export function projectStemOf(path: string, files: readonly PanelFile[]): string {
  const stem = stemOf(path);
  const listed = new Set(files.map((file) => file.path));
  if (["kicad_pro", "kicad_pcb", "kicad_sch"].some((extension) => `${stem}.${extension}` !== path && listed.has(`${stem}.${extension}`))) return stem;
  const folder = folderOf(path);
  const project = files.find((file) => isProjectFile(file.path) && folderOf(file.path) === folder && !file.path.startsWith(EXPORTS_FOLDER));
  return project ? stemOf(project.path) : stem;
}

/** The listed board, else schematic, of the same stem (compared without regard to case). */
export function drawingOfProject(files: readonly PanelFile[], projectFile: string): string | undefined {
  const stem = stemOf(projectFile).toLowerCase();
  const same = (test: (path: string) => boolean) => files.find((file) => test(file.path) && stemOf(file.path).toLowerCase() === stem)?.path;
  return same(isBoard) ?? same(isSchematic);
}

function kindScore(path: string): number {
  if (isBoard(path)) return 0;
  if (isSchematic(path)) return 1;
  if (extensionOf(path) === "net") return 2;
  return 3;
}

/**
 * The design a scan picks when nothing is chosen: the lowest score among design files (outputs
 * score 100, files outside the thread's workspace folder 10 when there is one, then board,
 * schematic, netlist, table), ties by the shorter path.
 */
export function defaultDesign(files: readonly PanelFile[], workspaceFolder?: string): string | undefined {
  const inFolder = (path: string) => workspaceFolder === undefined || path.startsWith(workspaceFolder.replace(/\/+$/, "") + "/");
  let best: { path: string; score: number } | undefined;
  for (const { path } of files) {
    if (!isDesignFile(path)) continue;
    const score = (path.startsWith(EXPORTS_FOLDER) ? 100 : 0) + (inFolder(path) ? 0 : 10) + kindScore(path);
    if (!best || score < best.score || (score === best.score && path.length < best.path.length)) best = { path, score };
  }
  return best?.path;
}
