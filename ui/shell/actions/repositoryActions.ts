// Git state the shell keeps per folder (the last status and pull request), the repository
// choice of multi-folder projects, and opening a file from a link or the palette in the right
// panel: as a diff when git lists it as changed, else as a preview.

import { create } from "zustand";
import { noteFocusRequest } from "../focusRequest";
import { errorText } from "../native/ipc";
import { showRightTab } from "./layoutActions";
import { native } from "../native/native";
import type { GitStatus } from "../native/nativeTypes";
import { baseName, isAtOrUnder, isValidRelativePath, joinWorkspacePath, normaliseAbsolute, relativePath } from "../paths";
import { activeThread, currentFolder, currentProject, currentRepository } from "../workspace/selectors";
import { getWorkspace, setWorkspace, type WorkspaceState } from "../workspace/store";
import { toast, toastError } from "../toasts";

const pendingStatus = new Map<string, Promise<GitStatus | undefined>>();

/**
 * The failure of the last status read of a folder that has no stored state (git refusing a
 * repository owned by another user), so the panel can say why instead of waiting forever.
 * Kept for this session only.
 */
export const useGitErrors = create<Record<string, string>>()(() => ({}));

function rememberStatusError(folder: string, failure: unknown): void {
  if (getWorkspace().git[folder]) return;
  useGitErrors.setState({ [folder]: errorText(failure) });
}
const pendingPullRequest = new Map<string, Promise<void>>();

/** One `git_status` per folder at a time; a second request joins the running one. */
export function refreshGitStatus(folder: string): Promise<GitStatus | undefined> {
  const pending = pendingStatus.get(folder);
  if (pending) return pending;
  const call = native
    .gitStatus(folder)
    .then((status) => {
      if (status) setWorkspace({ git: { ...getWorkspace().git, [folder]: status } });
      if (status && folder in useGitErrors.getState()) {
        useGitErrors.setState((errors) => {
          const { [folder]: _gone, ...rest } = errors;
          return rest;
        }, true);
      }
      return status ?? undefined;
    })
    .catch((failure) => {
      rememberStatusError(folder, failure);
      return undefined;
    })
    .finally(() => pendingStatus.delete(folder));
  pendingStatus.set(folder, call);
  return call;
}

/** The open pull request of a folder's branch, asked only of folders that may be on GitHub. */
export function refreshPullRequest(folder: string): Promise<void> {
  const state = getWorkspace();
  const status = state.git[folder];
  if (!state.gh?.user || (status && !status.github)) return Promise.resolve();
  const pending = pendingPullRequest.get(folder);
  if (pending) return pending;
  const call = native
    .ghPrView(folder)
    .then((pr) => setWorkspace({ prs: { ...getWorkspace().prs, [folder]: pr } }))
    .catch(() => undefined)
    .finally(() => pendingPullRequest.delete(folder));
  pendingPullRequest.set(folder, call);
  return call;
}

function workspaceFolderPaths(state: WorkspaceState): string[] {
  const project = currentProject(state);
  if (!project) return [];
  return (project.folders ?? []).flatMap((folder) => {
    try {
      return [joinWorkspacePath(project.path, folder.path)];
    } catch {
      return [];
    }
  });
}

/** Chooses the repository the git panel shows in a multi-folder project. */
export function selectRepository(folder: string): void {
  const state = getWorkspace();
  const current = currentFolder(state);
  if (current === undefined || activeThread(state)?.worktree) return;
  let accepted = folder === "" || folder === current;
  if (!accepted && isAtOrUnder(folder, current)) {
    const folders = workspaceFolderPaths(state);
    accepted = folders.includes(folder) || folders.some((path) => isAtOrUnder(path, folder) && state.git[path]?.root === folder);
  }
  if (accepted) setWorkspace({ repository: folder, diff: undefined });
}

let previewRequest = 0;

function previewContext(state: WorkspaceState) {
  return [state.activeThreadId, currentFolder(state), state.diff, state.ui.right, state.ui.rightTab] as const;
}

/** Shows a project file in the files tab after checking it still exists (or runs `then`). */
export async function previewFile(
  root: string,
  target: { path: string; line?: number; column?: number },
  then?: () => void,
): Promise<void> {
  const path = normaliseAbsolute(target.path.startsWith("/") ? target.path : joinPlain(root, target.path));
  if (path === undefined || !isAtOrUnder(path, root)) {
    toast("This file is outside the open project", "error");
    return;
  }
  const request = ++previewRequest;
  const before = previewContext(getWorkspace());
  const name = baseName(path);
  let answer: [boolean, boolean];
  try {
    answer = await native.fsExists(path);
  } catch (failure) {
    if (request === previewRequest) toastError(`Couldn’t check ${name}`, failure);
    return;
  }
  const state = getWorkspace();
  const after = previewContext(state);
  if (request !== previewRequest || before.some((value, i) => value !== after[i])) return;
  const [exists, isFolder] = answer;
  if (!exists) {
    toast(`${name} is no longer available. It may have been moved or deleted.`);
    return;
  }
  if (isFolder) {
    toast(`${name} is a folder. Open it in Files.`);
    return;
  }
  if (then) {
    then();
    return;
  }
  openFilePreview(root, { ...target, path });
}

function joinPlain(root: string, path: string): string {
  return root.replace(/\/+$/, "") + "/" + path;
}

const IMAGE_EXTENSION = /\.(png|jpe?g|gif|webp|svg|bmp|ico|avif|heic|heif|tiff?)$/i;

let changedRequest = 0;

function changedContext(state: WorkspaceState) {
  return [state.activeThreadId, currentFolder(state), state.diff, state.repository] as const;
}

const gitTabShowing = (state: WorkspaceState) => state.ui.right && !state.ui.zen && (state.ui.rightTab === "changes" || state.ui.rightTab === "history");

/**
 * Opens a file named elsewhere (a message's file chip): as its diff in the changes tab when the
 * git tab is showing and git lists the file as changed in its repository, else as a preview.
 */
export async function openChangedFile(root: string, path: string): Promise<void> {
  const state = getWorkspace();
  if (root !== currentFolder(state)) return;
  const rel = path.startsWith(root + "/") ? path.slice(root.length + 1) : path.replace(/^\.\//, "");
  if (!isValidRelativePath(rel)) {
    toast("This file is outside the open project", "error");
    return;
  }
  const full = joinPlain(root, rel);
  if (IMAGE_EXTENSION.test(full) || !gitTabShowing(state)) {
    await previewFile(root, { path: full });
    return;
  }
  const request = ++changedRequest;
  const before = changedContext(state);
  const folder = workspaceFolderPaths(state)
    .filter((candidate) => isAtOrUnder(full, candidate))
    .sort((a, b) => b.length - a.length)[0] ?? root;
  const first = await refreshGitStatus(folder);
  const top = first?.root || undefined;
  const inside = (candidate: string) => isAtOrUnder(candidate, root) && isAtOrUnder(full, candidate);
  if (top && top !== folder && inside(top)) await refreshGitStatus(top);
  const now = getWorkspace();
  const after = changedContext(now);
  if (request !== changedRequest || !gitTabShowing(now) || before.some((value, i) => value !== after[i])) return;
  const status = top ? now.git[top] : undefined;
  const relToTop = top ? relativePath(top, full) : undefined;
  const entry = top && inside(top) ? status?.files.find((file) => file.path === relToTop) : undefined;
  if (top && entry && relToTop !== undefined) {
    selectRepository(top);
    if (currentRepository(getWorkspace()) === top) {
      setWorkspace({ diff: { kind: "file", cwd: top, path: relToTop, staged: entry.y === " ", untracked: entry.x === "?" } });
      showRightTab("changes");
      return;
    }
  }
  await previewFile(root, { path: full });
}

/** The shell's earlier name for opening a linked file. */
export const openFileLink = openChangedFile;

/** Shows a project file in the files tab at a line (no check that it still exists). */
export function openFilePreview(root: string, target: { path: string; line?: number; column?: number }): void {
  const path = normaliseAbsolute(target.path.startsWith("/") ? target.path : joinPlain(root, target.path));
  if (path === undefined || !isAtOrUnder(path, root)) {
    toast("This file is outside the open project", "error");
    return;
  }
  const folder = currentFolder(getWorkspace());
  const cwd = folder !== undefined && isAtOrUnder(path, folder) ? folder : root;
  const selection = { kind: "preview" as const, cwd, path, line: target.line, column: target.column };
  // The editor takes the focus at the line once it has loaded, unless the user moved it meanwhile.
  noteFocusRequest(selection);
  setWorkspace({ diff: selection });
  showRightTab("files");
}

/** Checks that a named project file still exists before showing it (or running `then`). */
export const openProjectFile = previewFile;

/** Forgets joined calls; tests start each case from here. */
export function resetRepositoryCalls(): void {
  pendingStatus.clear();
  pendingPullRequest.clear();
  previewRequest = 0;
  changedRequest = 0;
}
