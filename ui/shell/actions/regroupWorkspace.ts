// Regrouping a project as a multi-folder workspace: new folder list and shared notes, and
// projects that lie inside it merged in as folders, with their threads, pins, Superbuild scripts,
// bookmarks and pin maps. Everything is checked before the store changes once.

import { isValidRelativePath, joinWorkspacePath } from "../paths";
import type { Bookmark, PinMap, Project, ProjectFolder, Superbuild, Thread } from "../workspace/records";
import { isBuildActive } from "../workspace/selectors";
import { getWorkspace, setWorkspace } from "../workspace/store";

export type RegroupOutcome = { ok: true } | { ok: false; error: string };

const MAX_NOTES = 6000;
const refuse = (error: string): RegroupOutcome => ({ ok: false, error });

function mergeByPath(folders: ProjectFolder[]): ProjectFolder[] {
  const byPath = new Map<string, ProjectFolder>();
  for (const folder of folders) byPath.set(folder.path, { ...byPath.get(folder.path), ...folder });
  return [...byPath.values()];
}

const busy = (thread: Thread) => thread.status === "running" || (thread.queue?.length ?? 0) > 0;

export function regroupWorkspace(
  projectId: string,
  folders: ProjectFolder[],
  notes: string,
  mergedProjectIds: string[] = [],
): RegroupOutcome {
  const state = getWorkspace();
  const project = state.projects.find((entry) => entry.id === projectId);
  if (!project || !folders.every((folder) => isValidRelativePath(folder.path)) || notes.length > MAX_NOTES) {
    return refuse("Check your workspace folders and notes.");
  }
  const list = mergeByPath(folders);

  // Each merged project becomes the folder at its own path.
  const merged: { project: Project; folder: ProjectFolder }[] = [];
  for (const id of mergedProjectIds) {
    const other = state.projects.find((entry) => entry.id === id);
    if (!other || other.id === projectId) continue;
    if (isBuildActive(state.buildRuns[other.id])) return refuse("Wait for Superbuild to finish before moving this project.");
    const folder = list.find((entry) => joinWorkspacePath(project.path, entry.path) === other.path);
    if (!folder || other.folders?.length || other.notes?.trim()) return refuse("Keep nested workspaces separate.");
    if (!folder.mark && other.mark) folder.mark = other.mark;
    if (!folder.preferredModel && other.preferredModel) folder.preferredModel = other.preferredModel;
    merged.push({ project: other, folder });
  }

  const kept = new Set(list.map((folder) => folder.path));
  const leaving = state.threads.filter((thread) => thread.projectId === projectId && thread.folder && !kept.has(thread.folder));
  if (leaving.some((thread) => busy(thread) || thread.draft?.startsWith("!"))) {
    return refuse("Finish or stop runs and clear queued messages and shell drafts in the folders you’re removing.");
  }
  const mergedIds = new Set(merged.map((entry) => entry.project.id));
  if (state.threads.some((thread) => mergedIds.has(thread.projectId) && busy(thread))) {
    return refuse("Finish or stop the runs and clear the queue in the projects you’re grouping.");
  }

  const references = [...(project.references ?? [])];
  const superbuilds: Superbuild[] = [...(project.superbuilds ?? [])];
  const bookmarks: Bookmark[] = [...(project.bookmarks ?? [])];
  const maps: PinMap[] = [...(project.electrical?.maps ?? [])];
  for (const { project: other, folder } of merged) {
    for (const reference of other.references ?? []) {
      const path = `${folder.path}/${reference}`;
      if (!references.includes(path)) references.push(path);
    }
    for (const build of other.superbuilds ?? []) {
      superbuilds.push({ ...build, folder: build.folder ? `${folder.path}/${build.folder}` : folder.path, workspace: false });
    }
    for (const bookmark of other.bookmarks ?? []) {
      if (!bookmarks.some((entry) => entry.url === bookmark.url)) bookmarks.push(bookmark);
    }
    for (const map of other.electrical?.maps ?? []) {
      const source = `${folder.path}/${map.source}`;
      if (maps.some((entry) => entry.source === source)) {
        return refuse(`Both projects have a pin map for ${source}. Keep them separate until you reconcile the mappings.`);
      }
      maps.push({ ...map, source });
    }
  }

  const trimmed = notes.trim();
  const updated: Project = { ...project, folders: list, collapsed: false };
  if (trimmed) updated.notes = trimmed;
  else delete updated.notes;
  if (merged.length > 0) {
    updated.references = references;
    updated.superbuilds = superbuilds;
    updated.bookmarks = bookmarks;
    if (maps.length > 0 || project.electrical) updated.electrical = { ...(project.electrical ?? { enabled: false }), maps };
  }

  const now = Date.now();
  const folderOf = new Map(merged.map((entry) => [entry.project.id, entry.folder.path]));
  const threads = state.threads.map((thread): Thread => {
    const folder = folderOf.get(thread.projectId);
    if (folder !== undefined) {
      const moved: Thread = { ...thread, projectId, folder, groupedFrom: { folder, before: now } };
      if (!thread.worktree) {
        moved.sessions = {};
        delete moved.lastProvider;
      }
      return moved;
    }
    if (thread.projectId === projectId && thread.folder && !kept.has(thread.folder)) {
      const moved = { ...thread };
      delete moved.folder;
      return moved;
    }
    return thread;
  });
  const buildRuns = { ...state.buildRuns };
  for (const id of mergedIds) delete buildRuns[id];
  setWorkspace({
    projects: state.projects.filter((entry) => !mergedIds.has(entry.id)).map((entry) => (entry.id === projectId ? updated : entry)),
    threads,
    buildRuns,
    activeProjectId: state.activeProjectId !== undefined && mergedIds.has(state.activeProjectId) ? projectId : state.activeProjectId,
  });
  return { ok: true };
}
