// The Tools view's job actions: their table, the files each section offers, and whether an
// action can start now with the subtitle that says why (or what a setup would download).
//
//   JOB_ACTIONS · actionOf(task) · toolFiles(files, design, asset) · actionState(task, context)

import { readiness, downloadSizeText, type EeTask } from "../readiness";
import type { EeToolPaths } from "../../shell/workspace/records";
import type { EeTools } from "../tools";
import { EXPORTS_FOLDER, extensionOf, isBoard, isDrawing, isProjectFile, isSchematic, projectStemOf, stemOf, type PanelFile } from "../panel/files";

export interface JobAction {
  task: EeTask;
  title: string;
  subtitle: string;
}

export const JOB_ACTIONS: readonly JobAction[] = [
  { task: "beacon", title: "Build Beacon", subtitle: "Design and route a two-layer example with two LEDs and a button." },
  { task: "build", title: "Route & export", subtitle: "Check a single-sheet design, route a copy and export the complete set." },
  { task: "drc", title: "Check board", subtitle: "Design rules and unconnected pads" },
  { task: "router", title: "Route a copy", subtitle: "KiCad Routing Tools with before and after DRC when available" },
  { task: "fabrication", title: "Fabrication files", subtitle: "DRC, Gerbers, drills and placement CSV" },
  { task: "glb", title: "3D assembly", subtitle: "GLB preview with substituted models" },
  { task: "step", title: "Mechanical model", subtitle: "STEP assembly for CAD" },
  { task: "erc", title: "Check schematic", subtitle: "Electrical rules across all sheets" },
  { task: "netlist", title: "Export netlist", subtitle: "Pin functions and connections" },
  { task: "bom", title: "Export BOM", subtitle: "Fitted parts from the schematic" },
  { task: "freerouting", title: "Route a DSN", subtitle: "Freerouting session for import in KiCad" },
];

export const actionOf = (task: EeTask) => JOB_ACTIONS.find((action) => action.task === task)!;

export const BEACON_SOURCE = "Beacon.kicad_pcb";
export const PARITY_SUBTITLE = "Design rules, unconnected pads and schematic parity";
export const SAVE_FIRST = "Save the open file first.";
export const BOARD_TASKS: readonly EeTask[] = ["drc", "router", "fabrication", "glb", "step"];
export const SCHEMATIC_TASKS: readonly EeTask[] = ["erc", "netlist", "bom"];

export interface ToolFiles {
  boards: string[];
  schematics: string[];
  dsns: string[];
  board?: string;
  schematic?: string;
  dsn?: string;
}

/**
 * The selectors' files and their defaults. A board and a schematic are those of the drawing's
 * stem: the design when it is a board or schematic, else the last drawing shown, so opening an
 * output (a parts list, a model) never moves the tools off the design; a sub-sheet, which has no
 * board of its stem, has its project's (the one beside it). Without a drawing, the project's
 * own: the stem of a .kicad_pro (its root sheet), else the first outside the exports, else the
 * first listed. The DSN is the asset when listed.
 */
export function toolFiles(files: readonly PanelFile[], design: string | undefined, asset: string | undefined, drawing?: string): ToolFiles {
  const paths = [...new Set(files.map((file) => file.path))];
  const boards = paths.filter(isBoard);
  const schematics = paths.filter(isSchematic);
  const dsns = paths.filter((path) => extensionOf(path) === "dsn");
  const anchor = design && isDrawing(design) ? design : drawing;
  const own = (path: string) => !path.startsWith(EXPORTS_FOLDER);
  const projects = paths.filter((path) => isProjectFile(path) && own(path)).map(stemOf);
  const ofStem = (list: string[], extension: string) => {
    const named = (stem: string) => list.find((path) => path === `${stem}.${extension}`);
    // A sub-sheet keeps itself as the schematic and takes its own project's board.
    return (anchor && (named(stemOf(anchor)) ?? named(projectStemOf(anchor, files)))) ?? projects.map(named).find(Boolean) ?? list.find(own) ?? list[0];
  };
  return {
    boards,
    schematics,
    dsns,
    board: ofStem(boards, "kicad_pcb"),
    schematic: ofStem(schematics, "kicad_sch"),
    dsn: asset && dsns.includes(asset) ? asset : dsns[0],
  };
}

/** The schematic of a board's stem, when the project has one. */
export function schematicOf(board: string, files: readonly PanelFile[]): string | undefined {
  const schematic = `${stemOf(board)}.kicad_sch`;
  return files.some((file) => file.path === schematic) ? schematic : undefined;
}

export interface ActionContext {
  tools: EeTools | undefined;
  saved: EeToolPaths | undefined;
  autoInstall: boolean;
  setupRunning: boolean;
  jobRunning: boolean;
  /** The action's file, or its schematic where one is checked with it, has unsaved edits. */
  unsaved: boolean;
  /** Check board also checks the schematic of the board's stem. */
  withSchematic: boolean;
}

export interface ActionState {
  enabled: boolean;
  subtitle: string;
  /** "Install & run · 64 MB download" when a setup would run first. */
  install?: string;
}

export function actionState(task: EeTask, context: ActionContext): ActionState {
  const action = actionOf(task);
  const unsaved = context.unsaved && task !== "beacon";
  const ready = context.tools ? readiness(task, context.tools, context.saved, context.autoInstall) : undefined;
  const enabled = ready !== undefined && !ready.issue && !context.setupRunning && !context.jobRunning && !unsaved;
  const subtitle = unsaved ? SAVE_FIRST : ready?.issue ?? (task === "drc" && context.withSchematic ? PARITY_SUBTITLE : action.subtitle);
  const state: ActionState = { enabled, subtitle };
  if (enabled && ready && ready.missing.length > 0) state.install = `Install & run · ${downloadSizeText(ready.missing, context.tools)}`;
  return state;
}
