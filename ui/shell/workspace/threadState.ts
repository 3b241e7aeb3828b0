// The small reads and writes of the workspace store that the agent runtime and the Superbuild
// runs share: finding a thread and its project, the folders a run works in, changing a thread
// without side effects, and the git refresh that follows work in a folder while the changes
// panel is visible.

import { joinWorkspacePath } from "../paths";
import type { Project, Thread } from "./records";
import { refreshGitStatus } from "../actions/repositoryActions";
import { activeThread, currentRepository } from "./selectors";
import { getWorkspace, setWorkspace, type WorkspaceState } from "./store";

export function findThread(threadId: string, state: WorkspaceState = getWorkspace()): Thread | undefined {
  return state.threads.find((thread) => thread.id === threadId);
}

export function findProject(projectId: string | undefined, state: WorkspaceState = getWorkspace()): Project | undefined {
  return projectId === undefined ? undefined : state.projects.find((project) => project.id === projectId);
}

/** The folder agents work in: the worktree, else the project. */
export function threadRoot(thread: Thread, project: Project | undefined): string | undefined {
  return thread.worktree?.path ?? project?.path;
}

/** The folder a shell command runs in: the worktree, else the focus folder inside the project. */
export function shellFolder(thread: Thread, project: Project | undefined): string | undefined {
  if (thread.worktree) return thread.worktree.path;
  if (!project) return undefined;
  if (!thread.folder) return project.path;
  try {
    return joinWorkspacePath(project.path, thread.folder);
  } catch {
    return undefined;
  }
}

/** Merges fields into a thread (a field set to undefined is removed from the record). */
export function threadsWith(threads: readonly Thread[], threadId: string, patch: Partial<Thread>): Thread[] {
  return threads.map((thread) => {
    if (thread.id !== threadId) return thread;
    const next = { ...thread, ...patch } as Thread & Record<string, unknown>;
    for (const key of Object.keys(patch)) if (next[key] === undefined) delete next[key];
    return next;
  });
}

export function patchThread(threadId: string, patch: Partial<Thread>): void {
  const state = getWorkspace();
  if (!findThread(threadId, state)) return;
  setWorkspace({ threads: threadsWith(state.threads, threadId, patch) });
}

/** The changes or history panel is on screen. */
export function gitPanelShown(state: WorkspaceState): boolean {
  return state.ui.right && (state.ui.rightTab === "changes" || state.ui.rightTab === "history");
}

export function isActiveThread(threadId: string, state: WorkspaceState = getWorkspace()): boolean {
  return activeThread(state)?.id === threadId;
}

/** Refreshes the git status of the repository the panel shows, when it is shown for this thread. */
export function refreshShownRepository(threadId: string): void {
  const state = getWorkspace();
  if (!gitPanelShown(state) || !isActiveThread(threadId, state)) return;
  const folder = currentRepository(state);
  if (folder !== undefined) void refreshGitStatus(folder);
}
