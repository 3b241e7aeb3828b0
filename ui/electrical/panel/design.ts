// Choosing what the panel shows: scanning a root (only the newest scan of a root is applied),
// the design that scan settles on, opening a file in the panel, and changing the profile's
// design with the pin map that follows it.

import { errorText } from "../../shell/native/ipc";
import { directCommands } from "../../shell/native/native";
import type { EeScan } from "../../shell/native/nativeTypes";
import { baseName } from "../../shell/paths";
import { activeThread, currentFolder } from "../../shell/workspace/selectors";
import { getWorkspace } from "../../shell/workspace/store";
import {
  defaultDesign,
  drawingOfProject,
  extensionOf,
  isDesignFile,
  isDrawing,
  isGerberFile,
  isModelFile,
  isPlainRelativePath,
  isProjectFile,
  projectStemOf,
  viewOfFile,
  type PanelFile,
} from "./files";
import { activePinMap, profileOf, projectAt, sessionOf, updateProfile, updateSession } from "./store";

export type { EeScan };

/** Makes `source` the profile's design; the active pin map follows it. */
export function chooseSource(root: string, source: string): void {
  const profile = profileOf(root);
  let pinSource: string | undefined;
  const extension = extensionOf(source);
  if (extension === "csv") pinSource = profile.pinSource ?? activePinMap(profile)?.source;
  else if (extension === "kicad_sch") {
    // A sub-sheet's is the map of its project's board.
    const board = `${projectStemOf(source, sessionOf(root).files)}.kicad_pcb`;
    pinSource = (profile.maps ?? []).find((map) => map.source === board)?.source;
  } else pinSource = source;
  updateProfile(root, { source, pinSource });
  if (isDrawing(source)) updateSession(root, { drawing: source });
}

/** The thread's workspace folder, when the root is the current project and the thread has one. */
function workspaceFolderOf(root: string): string | undefined {
  const state = getWorkspace();
  const thread = activeThread(state);
  if (!thread || thread.worktree || !thread.folder || !projectAt(root) || currentFolder(state) !== root) return undefined;
  return thread.folder;
}

const sequences = new Map<string, number>();

function scanFiles(answer: unknown): { files: PanelFile[]; truncated: boolean } {
  const scan = (answer ?? {}) as Partial<EeScan>;
  const files = Array.isArray(scan.files) ? scan.files.filter((file) => typeof file?.path === "string") : [];
  return { files, truncated: scan.truncated === true };
}

/** Scans the root; an answer that arrives after a later scan of the same root started is dropped. */
export async function scanRoot(root: string): Promise<void> {
  const mine = (sequences.get(root) ?? 0) + 1;
  sequences.set(root, mine);
  const latest = () => sequences.get(root) === mine;
  updateSession(root, { loading: true, error: undefined });
  let answer: unknown;
  try {
    answer = await directCommands.eeScan(root);
  } catch (failure) {
    if (latest()) updateSession(root, { error: errorText(failure), loading: false });
    return;
  }
  if (!latest()) return;
  const scanned = scanFiles(answer);
  const session = sessionOf(root);
  const listed = new Set(scanned.files.map((file) => file.path));
  const files = [...scanned.files, ...session.manual.filter((path) => !listed.has(path)).map((path) => ({ path, size: 0, modified: 0 }))];
  const done = { files, loading: false, rev: session.rev + 1, truncated: scanned.truncated, projectFile: undefined };

  let match: string | undefined;
  if (session.projectFile) {
    match = drawingOfProject(files, session.projectFile);
    if (!match) {
      updateSession(root, { ...done, view: "tools", error: `No board or schematic matches ${baseName(session.projectFile)}. Choose its drawing above.` });
      return;
    }
  }
  const profile = profileOf(root);
  const design = match ?? profile.source ?? defaultDesign(files, workspaceFolderOf(root));
  let view = session.view;
  if (view === "design") {
    if (design) view = viewOfFile(design) ?? "design";
    else if (!session.asset) view = files.some((file) => isGerberFile(file.path)) ? "gerbers" : files.some((file) => isModelFile(file.path)) ? "model" : "design";
  }
  if (design !== undefined && design !== profile.source) chooseSource(root, design);
  updateSession(root, { ...done, view });
}

/**
 * Opens a project file in the root's session. A path that is not a plain relative path, or has
 * no view, is ignored. A .kicad_pro opens its drawing of the same stem, scanning first when the
 * session does not list one yet.
 */
export function openElectricalFile(root: string, path: string): void {
  if (!isPlainRelativePath(path) || viewOfFile(path) === undefined) return;
  let file = path;
  if (isProjectFile(path)) {
    const drawing = drawingOfProject(sessionOf(root).files, path);
    if (!drawing) {
      updateSession(root, { view: "design", projectFile: path });
      void scanRoot(root);
      return;
    }
    file = drawing;
  }
  if (isDesignFile(file)) chooseSource(root, file);
  const view = viewOfFile(file)!;
  updateSession(root, (session) => {
    const listed = session.files.some((entry) => entry.path === file) || session.manual.includes(file);
    return {
      view,
      asset: view === "model" || view === "gerbers" || view === "tools" ? file : session.asset,
      focus: undefined,
      manual: listed ? session.manual : [...session.manual, file],
      files: listed ? session.files : [...session.files, { path: file, size: 0, modified: 0 }],
    };
  });
}
