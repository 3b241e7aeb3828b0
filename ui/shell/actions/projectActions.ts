// Store actions on projects: adding, selecting, ordering and removing them, their workspace
// folders' display state, pinned references and remembered model efforts.

import { newId } from "../workspace/ids";
import { native } from "../native/native";
import { baseName, isAtOrUnder, isValidRelativePath, relativePath, stripTrailingSlashes } from "../paths";
import { deleteTranscript } from "../workspace/persist";
import { modelKey } from "../providers";
import type { PreferredModel, Project, ProviderId } from "../workspace/records";
import { currentProject, isBuildActive } from "../workspace/selectors";
import { getWorkspace, setWorkspace } from "../workspace/store";
import { toast } from "../toasts";

export function updateProject(id: string, patch: Partial<Project>): void {
  const projects = getWorkspace().projects;
  if (!projects.some((project) => project.id === id)) return;
  setWorkspace({ projects: projects.map((project) => (project.id === id ? { ...project, ...patch } : project)) });
}

/** Makes the project current with no thread active. */
export function selectProject(id: string): void {
  setWorkspace({
    activeProjectId: id,
    activeThreadId: undefined,
    repository: undefined,
    diff: undefined,
    panelExpanded: undefined,
  });
}

/** Selects the project of that folder, adding it first when it is new. */
export function addProject(path: string): Project {
  const folder = stripTrailingSlashes(path) || "/";
  const existing = getWorkspace().projects.find((project) => project.path === folder);
  if (existing) {
    selectProject(existing.id);
    return existing;
  }
  const project: Project = { id: newId(), name: baseName(folder), path: folder, addedAt: Date.now() };
  setWorkspace({ projects: [...getWorkspace().projects, project] });
  selectProject(project.id);
  return project;
}

/** Removes a project with its threads and their files; refused while its Superbuild runs. */
export function removeProject(id: string): void {
  const state = getWorkspace();
  if (isBuildActive(state.buildRuns[id])) {
    toast("Stop Superbuild before removing this project.", "error");
    return;
  }
  const wasCurrent = currentProject(state)?.id === id;
  const threads = state.threads.filter((thread) => thread.projectId === id);
  const gone = new Set(threads.map((thread) => thread.id));
  for (const thread of threads) {
    if (thread.status === "running") {
      const running = state.turns[thread.id]?.findLast((turn) => turn.status === "running");
      native.agentStop(thread.id, running?.id).catch(() => undefined);
    }
    void deleteTranscript(thread.id);
  }
  const turns = { ...state.turns };
  for (const threadId of gone) delete turns[threadId];
  const buildRuns = { ...state.buildRuns };
  delete buildRuns[id];
  setWorkspace({
    projects: state.projects.filter((project) => project.id !== id),
    threads: state.threads.filter((thread) => !gone.has(thread.id)),
    turns,
    buildRuns,
    activeThreadId: state.activeThreadId !== undefined && gone.has(state.activeThreadId) ? undefined : state.activeThreadId,
    activeProjectId: state.activeProjectId === id ? undefined : state.activeProjectId,
    ...(wasCurrent ? { repository: undefined, diff: undefined, panelExpanded: undefined } : {}),
  });
}

export function moveProject(id: string, delta: number): void {
  const projects = [...getWorkspace().projects];
  const from = projects.findIndex((project) => project.id === id);
  const to = from + delta;
  if (from < 0 || to < 0 || to >= projects.length || delta === 0) return;
  [projects[from], projects[to]] = [projects[to], projects[from]];
  setWorkspace({ projects });
}

function updateFolder(projectId: string, path: string, change: (folder: NonNullable<Project["folders"]>[number]) => object): void {
  const project = getWorkspace().projects.find((entry) => entry.id === projectId);
  if (!project?.folders?.some((folder) => folder.path === path)) return;
  updateProject(projectId, {
    folders: project.folders.map((folder) => (folder.path === path ? { ...folder, ...change(folder) } : folder)),
  });
}

export function setFolderCollapsed(projectId: string, folder: string, collapsed: boolean): void {
  updateFolder(projectId, folder, () => ({ collapsed }));
}

/** A workspace folder's own default model; none means the project's. */
export function setFolderModel(projectId: string, folder: string, model?: PreferredModel): void {
  updateFolder(projectId, folder, () => ({ preferredModel: model }));
}

/** Pins or unpins a project-relative path; true when it is pinned now. */
export function toggleReference(projectId: string, path: string): boolean {
  const project = getWorkspace().projects.find((entry) => entry.id === projectId);
  if (!project || !isValidRelativePath(path)) return false;
  const references = project.references ?? [];
  if (references.includes(path)) {
    updateProject(projectId, { references: references.filter((entry) => entry !== path) });
    return false;
  }
  updateProject(projectId, { references: [...references, path] });
  return true;
}

function insideProject(projectPath: string, path: string): string | undefined {
  if (!path.startsWith("/")) return path;
  return isAtOrUnder(path, projectPath) && path !== projectPath ? relativePath(projectPath, path) : undefined;
}

/** Keeps pins pointing at what a rename moved; pins that would leave the project are dropped. */
export function moveReferences(projectPath: string, oldPath: string, newPath?: string): void {
  const project = getWorkspace().projects.find((entry) => entry.path === projectPath);
  if (!project?.references?.length) return;
  const from = insideProject(projectPath, oldPath);
  if (from === undefined) return;
  const to = newPath === undefined ? undefined : insideProject(projectPath, newPath);
  const moved: string[] = [];
  for (const reference of project.references) {
    let next: string | undefined = reference;
    if (reference === from || reference.startsWith(from + "/")) {
      next = to === undefined ? undefined : to + reference.slice(from.length);
      if (next !== undefined && !isValidRelativePath(next)) next = undefined;
    }
    if (next !== undefined && !moved.includes(next)) moved.push(next);
  }
  updateProject(project.id, { references: moved });
}

/** Remembers the effort last chosen for a model in the project. */
export function rememberModelEffort(projectId: string, provider: ProviderId, model: string, effort: string): void {
  const project = getWorkspace().projects.find((entry) => entry.id === projectId);
  if (!project) return;
  const key = modelKey(provider, model);
  if (project.modelEfforts?.[key] === effort) return;
  updateProject(projectId, { modelEfforts: { ...project.modelEfforts, [key]: effort } });
}
