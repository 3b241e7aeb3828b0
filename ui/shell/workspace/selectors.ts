// Read-only views of the workspace store that panels share: the active thread, the current
// project and its folders, the repository the git panel works in, and whether work is running.

import { isAtOrUnder, isValidRelativePath, joinWorkspacePath } from "../paths";
import type { Project, Thread } from "./records";
import type { WorkspaceState } from "./store";

type State = Pick<
  WorkspaceState,
  "threads" | "projects" | "activeThreadId" | "activeProjectId" | "buildRuns" | "repository" | "git"
>;

export function activeThread(state: Pick<State, "threads" | "activeThreadId">): Thread | undefined {
  const id = state.activeThreadId;
  return id === undefined ? undefined : state.threads.find((thread) => thread.id === id);
}

export function projectById(state: Pick<State, "projects">, id: string | undefined): Project | undefined {
  return id === undefined ? undefined : state.projects.find((project) => project.id === id);
}

export function isBuildActive(run: { status: string } | undefined): boolean {
  return run !== undefined && (run.status === "Running" || run.status === "Stopping");
}

/** A thread runs, or a Superbuild run is active. */
export function tasksRunning(state: Pick<State, "threads" | "buildRuns">): boolean {
  return (
    state.threads.some((thread) => thread.status === "running") ||
    Object.values(state.buildRuns).some((run) => isBuildActive(run))
  );
}

/** The active thread's project, else the selected project. */
export function currentProject(state: State): Project | undefined {
  const thread = activeThread(state);
  if (thread) return projectById(state, thread.projectId);
  return projectById(state, state.activeProjectId);
}

/** The folder an agent of the active thread works in: worktree, else project + workspace folder. */
export function currentRoot(state: State): string | undefined {
  const thread = activeThread(state);
  if (thread) {
    if (thread.worktree) return thread.worktree.path;
    const project = projectById(state, thread.projectId);
    if (!project) return undefined;
    return isValidRelativePath(thread.folder) ? joinWorkspacePath(project.path, thread.folder) : project.path;
  }
  return currentProject(state)?.path;
}

/** The scope of the right panel: the active thread's worktree or project folder. */
export function currentFolder(state: State): string | undefined {
  const thread = activeThread(state);
  if (thread) return thread.worktree?.path ?? projectById(state, thread.projectId)?.path;
  return currentProject(state)?.path;
}

/** The repository the git panel shows: the chosen one, else the current root's git top level. */
export function currentRepository(state: State): string | undefined {
  if (state.repository) return state.repository;
  const root = currentRoot(state);
  if (root === undefined) return undefined;
  const top = state.git[root]?.root;
  const folder = currentFolder(state);
  if (top && folder !== undefined && isAtOrUnder(top, folder)) return top;
  return root;
}

/** A multi-folder project shown without a worktree thread, with no repository chosen yet. */
export function repositoryChoiceNeeded(state: State): boolean {
  const project = currentProject(state);
  if (!project?.folders?.length) return false;
  const thread = activeThread(state);
  if (thread?.worktree) return false;
  return state.repository === "" || (state.repository === undefined && !thread?.folder);
}
