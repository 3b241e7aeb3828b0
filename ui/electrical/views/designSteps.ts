// The two steps of showing a design file, apart from React, and the line under the drawing:
// what is read for the file (with ee_read: the files the viewer loads, a board's linked 3D
// models and how each is fetched, a routed board's counts), then, once the viewer has loaded
// it, its layers (the back silkscreen of a board hidden, the person's choices kept for the next
// file of that kind) and its camera (kept across the two sides of a routing comparison, else
// fitted).

import { directCommands } from "../../shell/native/native";
import { isBoard } from "../panel/files";
import { loadViewer } from "../lazyViews";
import { standardModelRefs } from "../model/models";
import { keepChoices, keptChanges, pickedAnew, type LayerKind } from "../review/layers";
import type { KiCadViewer, RenderStats, ViewerCamera, ViewerFile } from "../viewer";
import type { PanelFile } from "../panel/files";
import {
  MODEL_STATUS_TIP,
  assetLoader,
  gerberMembers,
  modelStatus,
  planLoad,
  projectModelPaths,
  routingCounts,
  selectionText,
  type DesignMode,
  type Selected,
} from "../review/designLoad";

/** What was read for one load (its key), ready for the viewer. */
export type Prepared = {
  key: string;
  files: ViewerFile[];
  file?: string;
  view?: "manufacturing" | "3d";
  assetPaths: string[];
  loadAsset?: (path: string) => Promise<{ base64: string } | undefined>;
  routing?: string;
};

export type Status = { state: "opening" } | { state: "failed"; text: string } | { state: "ready" };
export const OPENING: Status = { state: "opening" };

export const NO_ASSETS: string[] = [];
export const NO_STATS = { loadedModelCount: 0, componentCount: 0, pendingModelCount: 0, peak: 0 };
const BACK_SILK = ["B.SilkS", "B.Silkscreen"];

export const isAbort = (error: unknown) => error instanceof DOMException && error.name === "AbortError";

export interface DesignRead {
  key: string;
  root: string;
  path: string;
  mode: DesignMode;
  files: readonly PanelFile[];
  library: string | null;
  /** A routing comparison shows its counts. */
  compared: boolean;
}

/** Reads what the viewer needs for the file; undefined once `signal` aborted the load. */
export async function prepareDesign({ key, root, path, mode, files: panelFiles, library, compared }: DesignRead, signal: AbortSignal): Promise<Prepared | undefined> {
  const plan = planLoad(path, panelFiles, mode);
  if (plan.kind === "error") throw new Error(plan.text);
  let files: ViewerFile[];
  if (plan.kind === "zip") {
    const bytes = await directCommands.eeRead(root, plan.path);
    const { readZip } = await loadViewer();
    const members = gerberMembers(await readZip(new Uint8Array(bytes), { signal }));
    if ("error" in members) throw new Error(members.error);
    files = members;
  } else {
    files = [];
    for (const entry of plan.paths) files.push({ path: entry, bytes: await directCommands.eeRead(root, entry) });
  }
  if (signal.aborted) return undefined;
  const next: Prepared = { key, files, assetPaths: NO_ASSETS, ...(plan.kind === "files" ? { file: plan.file, view: plan.view } : { view: "manufacturing" as const }) };
  const board = isBoard(path) ? new TextDecoder().decode(files[0].bytes) : undefined;
  if (board !== undefined && mode === "3d") {
    const models = projectModelPaths(panelFiles);
    next.assetPaths = library ? [...models, ...standardModelRefs(board, models)] : models;
    next.loadAsset = assetLoader(root, library, next.assetPaths, { read: directCommands.eeRead, model: directCommands.eeModel });
  }
  if (board !== undefined && compared) next.routing = routingCounts(board);
  return next;
}

/** The layers and camera of a file the viewer has just loaded; `kept` holds the camera of the
 * other side of a routing comparison. */
export function settleLayers(viewer: KiCadViewer, current: Prepared, root: string, layerKind: LayerKind, kept: { camera?: ViewerCamera } | undefined): void {
  if (layerKind === "board") {
    const back = viewer.getLayers().find((layer) => BACK_SILK.includes(layer.name) || BACK_SILK.includes(layer.label));
    if (back) viewer.setLayers([{ name: back.name, visible: false }]);
  }
  // A fabrication file picked anew shows, whatever was chosen for its kind of layer; a
  // rescan or a return to the view loads the same file again and keeps what was chosen.
  if (layerKind === "gerbers" && current.file && pickedAnew(root, current.file)) {
    keepChoices(root, layerKind, viewer.getLayers(), [{ name: current.file, visible: true }]);
  }
  // What the person chose on the last file of this kind (the other side of a routing
  // comparison, the same file after a rescan) overrides what a fresh file shows.
  const chosen = keptChanges(root, layerKind, viewer.getLayers());
  if (chosen.length) viewer.setLayers(chosen);
  if (kept?.camera) viewer.setCamera(kept.camera);
  else viewer.fit();
}

export type StatusLine = { text: string; tip?: string; kicad?: boolean };

export function statusLine(mode: DesignMode, result: string | undefined, selection: Selected | null, stats: RenderStats): StatusLine {
  if (result) return { text: result };
  // The selection names KiCad's nets and pins: shown as KiCad shows them.
  if (selection) return { text: selectionText(selection), kicad: true };
  if (stats.componentCount > 0) return { text: modelStatus(stats), tip: MODEL_STATUS_TIP };
  if (mode === "gerbers") return { text: "Check alignment and units before release" };
  if (mode === "3d") return { text: "Board preview · verify against mechanical CAD" };
  return { text: "" };
}
