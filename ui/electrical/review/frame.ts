// The panel frame's logic over a session and a profile: the files each view lists, the file it
// shows, the pick that choosing Design or Pins makes, the design picker's label and partner, the
// head's EE button, the status bar's two buttons, the placeholders and the file dialog's checks.

import { isGerberClass } from "../gerberSets";
import { baseName } from "../../shell/paths";
import type { ElectricalProfile } from "../../shell/workspace/records";
import type { EeTools } from "../tools";
import type { RunningSetup } from "../toolsStore";
import {
  EXPORTS_FOLDER,
  extensionOf,
  isBoard,
  isDesignFile,
  isDrawing,
  isModelFile,
  isSchematic,
  projectStemOf,
  stemOf,
  viewOfFile,
  type PanelFile,
  type PanelView,
} from "../panel/files";
import { jobState, type JobState } from "../panel/jobEnd";
import type { ElectricalSession, PanelJob } from "../panel/store";

export const isNetlist = (path: string) => extensionOf(path) === "net";

const LISTS: Record<PanelView, (path: string) => boolean> = {
  design: isDrawing,
  pins: (path) => isBoard(path) || isNetlist(path),
  bom: isDesignFile,
  model: (path) => isBoard(path) || isModelFile(path),
  gerbers: isGerberClass,
  // The picker of the Tools and Skills views chooses the design itself.
  tools: isDesignFile,
  skills: isDesignFile,
};

/** The files the view's picker lists, in scan order. */
export function filesForView(view: PanelView, files: readonly PanelFile[]): string[] {
  const seen = new Set<string>();
  const listed: string[] = [];
  for (const { path } of files) {
    if (!LISTS[view](path) || seen.has(path)) continue;
    seen.add(path);
    listed.push(path);
  }
  return listed;
}

/** The board of the drawing's stem, else the first board outside the exports. */
export function defaultBoard(files: readonly PanelFile[], session: Pick<ElectricalSession, "drawing">, profile: ElectricalProfile): string | undefined {
  const drawing = profile.source && isDrawing(profile.source) ? profile.source : session.drawing;
  if (drawing) {
    const board = `${projectStemOf(drawing, files)}.kicad_pcb`;
    if (files.some((file) => file.path === board)) return board;
  }
  return files.find((file) => isBoard(file.path) && !file.path.startsWith(EXPORTS_FOLDER))?.path;
}

/** The file the view shows: the asset for 3D and Gerbers (with their own defaults), else the design. */
export function shownFile(view: PanelView, session: Pick<ElectricalSession, "files" | "asset" | "drawing">, profile: ElectricalProfile): string | undefined {
  if (view === "model" || view === "gerbers") {
    const listed = filesForView(view, session.files);
    if (session.asset && listed.includes(session.asset)) return session.asset;
    if (view === "model") return defaultBoard(session.files, session, profile) ?? listed[0];
    return listed[0];
  }
  return profile.source;
}

/** What choosing Design shows: the design when it is a drawing, else the last drawing, the default board or the first schematic. */
export function designPick(session: Pick<ElectricalSession, "files" | "drawing">, profile: ElectricalProfile): string | undefined {
  if (profile.source && isDrawing(profile.source)) return profile.source;
  return session.drawing ?? defaultBoard(session.files, session, profile) ?? session.files.find((file) => isSchematic(file.path))?.path;
}

/** What choosing Pins shows: a netlist or board design stays; otherwise the pin map's design, the default board or the first netlist. */
export function pinsPick(session: Pick<ElectricalSession, "files" | "drawing">, profile: ElectricalProfile): string | undefined {
  const source = profile.source;
  if (!source || isNetlist(source) || isBoard(source)) return source;
  return profile.pinSource ?? defaultBoard(session.files, session, profile) ?? session.files.find((file) => isNetlist(file.path))?.path;
}

/** The board or schematic of the same stem, when listed. */
export function partnerOf(path: string | undefined, files: readonly PanelFile[]): string | undefined {
  if (!path || !isDrawing(path)) return undefined;
  const other = `${stemOf(path)}.${isBoard(path) ? "kicad_sch" : "kicad_pcb"}`;
  return files.some((file) => file.path === other) ? other : undefined;
}

/** The picker's text for a file: its name, without the KiCad extension when its partner exists. */
export function pickerLabel(path: string, files: readonly PanelFile[]): string {
  const name = baseName(path);
  return partnerOf(path, files) ? name.replace(/\.kicad_(pcb|sch)$/, "") : name;
}

export const SELECT_DESIGN = "Select design";

export function eeButton(enabled: boolean): { text: string; title: string } {
  return enabled
    ? { text: "EE on", title: "Include the active design, CLI tools and shared pins in agent context. Click to turn off." }
    : { text: "EE off", title: "Enable electrical engineering context for this project." };
}

/** The status bar's tool button. */
export function toolButton(tools: EeTools | undefined, setup: RunningSetup | undefined): { text: string; title: string } {
  const path = tools?.paths.kicad ?? "";
  const title = path || "Configure tools";
  if (setup) return { text: `${setup.stage}…`, title };
  if (path && tools?.version) return { text: `KiCad ${tools.version}`, title };
  if (path) return { text: "KiCad CLI", title };
  return { text: "Set up KiCad", title };
}

const JOB_BUTTON_WORDS: Record<JobState, string> = { running: "running", saved: "results", finished: "results", stopped: "stopped", failed: "failed" };

/** The status bar's job button: the task and how it stands, or the context it works in. */
export function jobButtonText(job: PanelJob | undefined, isProject: boolean, enabled: boolean): string {
  if (job) {
    return `${job.task} · ${JOB_BUTTON_WORDS[jobState(job)]}`;
  }
  if (!isProject) return "Worktree · temporary context";
  return enabled ? "Project context on" : "Context off";
}

export interface Placeholder {
  title: string;
  hint: string;
  /** The skill "Draft with agent" starts. */
  skill: string;
  /** The link to the Tools view. */
  link: string;
}

const PLACEHOLDERS: Partial<Record<PanelView, { title: string; hint: string; skill: string }>> = {
  model: { title: "No 3D model selected", hint: "Choose a PCB, STEP, IGES, STL, OBJ or GLB file.", skill: "models" },
  gerbers: { title: "No fabrication layers found", hint: "Open a Gerber ZIP or a layer to inspect the files in its folder.", skill: "fab" },
  pins: { title: "Map your pins", hint: "Open a KiCad PCB or netlist to inspect connections and map pins.", skill: "pinout" },
  bom: { title: "Review a bill of materials", hint: "Choose a board, schematic, netlist or CSV to review parts and quantities.", skill: "sourcing" },
};

export function placeholderOf(view: PanelView, design: string | undefined, kicadFound: boolean): Placeholder {
  const own = PLACEHOLDERS[view];
  const link = view === "design" ? "Build Beacon · example PCB" : kicadFound ? "Open KiCad tools" : "Set up KiCad and routers";
  if (own) return { ...own, link };
  return {
    title: "Open a board or schematic",
    hint: "Open a KiCad file from this project or describe a new board in chat.",
    skill: design ? "board" : "build",
    link,
  };
}

export const CHOOSE_TITLE = "Choose a design file in this project";
export const OUTSIDE_PROJECT = "Choose a file inside this project.";
export const NO_VIEW = "Choose a KiCad file, netlist, CSV, Gerber, drill file, ZIP or 3D model.";

/** The dialog's answer as a project path, or the notice to show. */
export function chosenDesignFile(root: string, chosen: string): string | { error: string } {
  const base = root.replace(/\/+$/, "") + "/";
  const relative = chosen.startsWith(base) ? chosen.slice(base.length) : undefined;
  if (!relative || relative.split("/").some((segment) => segment === "" || segment === "." || segment === "..")) return { error: OUTSIDE_PROJECT };
  if (viewOfFile(relative) === undefined) return { error: NO_VIEW };
  return relative;
}
