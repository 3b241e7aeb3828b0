// The file tree's state (expanded folders, last listings, the entry being named) and the file
// index cache shared by the pin search, the composer's mentions and the palette's file search.

import { create } from "zustand";
import { native } from "../shell/native/native";
import type { FsEntry } from "../shell/native/nativeTypes";
import { isAtOrUnder, isValidRelativePath, relativePath } from "../shell/paths";
import { toggleReference } from "../shell/actions/projectActions";
import { currentFolder } from "../shell/workspace/selectors";
import { toast } from "../shell/toasts";
import { getWorkspace } from "../shell/workspace/store";

export type { FsEntry };

interface FileTreeState {
  open: Record<string, boolean>;
  kids: Record<string, FsEntry[]>;
  creating?: { dir: string; isDir: boolean };
  renaming?: string;
}

export const useFileTree = create<FileTreeState>()(() => ({ open: {}, kids: {} }));

export function toggleFolder(path: string): void {
  useFileTree.setState((state) => ({ open: { ...state.open, [path]: !state.open[path] } }));
}

/** The relative paths of the workspace folders of the project kept at exactly this root. */
export function workspaceFolderPaths(root: string): string[] {
  const project = getWorkspace().projects.find((entry) => entry.path === root);
  return (project?.folders ?? []).map((folder) => folder.path);
}

const listings = new Map<string, number>();

export async function loadFolder(root: string, dir: string): Promise<void> {
  const count = (listings.get(dir) ?? 0) + 1;
  listings.set(dir, count);
  let entries: FsEntry[];
  try {
    entries = await native.fsList(root, dir, getWorkspace().settings.showIgnored, workspaceFolderPaths(root));
  } catch {
    entries = [];
  }
  if (listings.get(dir) !== count) return;
  useFileTree.setState((state) => ({ kids: { ...state.kids, [dir]: entries } }));
}

export function refreshTree(): Promise<void> {
  const root = currentFolder(getWorkspace());
  if (!root) return Promise.resolve();
  invalidateFileIndex(root);
  const listed = Object.keys(useFileTree.getState().kids).filter((dir) => isAtOrUnder(dir, root));
  return Promise.all(listed.map((dir) => loadFolder(root, dir))).then(() => undefined);
}

// ---- the file index cache -------------------------------------------------------------------

export const INDEX_LIFETIME_MS = 30_000;

interface IndexEntry {
  at: number;
  paths: string;
  files: Promise<string[]>;
}

const indexCache = new Map<string, IndexEntry>();

export function getFileIndex(root: string, now: () => number = Date.now): Promise<string[]> {
  const folders = workspaceFolderPaths(root);
  const paths = JSON.stringify(folders);
  const cached = indexCache.get(root);
  if (cached && cached.paths === paths && now() - cached.at < INDEX_LIFETIME_MS) return cached.files;
  for (const [key, entry] of indexCache) if (now() - entry.at >= INDEX_LIFETIME_MS) indexCache.delete(key);
  const files: Promise<string[]> = native.fsIndex(root, folders).catch(() => {
    if (indexCache.get(root)?.files === files) indexCache.delete(root);
    return [];
  });
  indexCache.set(root, { at: now(), paths, files });
  return files;
}

export function invalidateFileIndex(root: string): void {
  indexCache.delete(root);
}

// ---- mentions -------------------------------------------------------------------------------

/** "@path " for a file, "@path/ " for a folder; quoted as JSON when the path holds white space. */
export function entryMention(root: string, path: string, isDir: boolean): string {
  const rel = relativePath(root, path) + (isDir ? "/" : "");
  return `@${/\s/.test(rel) ? JSON.stringify(rel) : rel} `;
}

/** Forgets the tree, the counters and the cache (tests). */
export function resetFileTree(): void {
  listings.clear();
  indexCache.clear();
  useFileTree.setState({ open: {}, kids: {} }, true);
}

/** A name for a new or renamed entry: a single path segment, never git metadata. */
export function isAcceptableName(name: string): boolean {
  return isValidRelativePath(name) && !name.includes("/");
}

/** Pins or unpins a project file for agents, with the notice that says which. */
export function togglePinWithNotice(projectId: string, rel: string): void {
  toast(toggleReference(projectId, rel) ? "Pinned in workspace context" : "Removed from workspace context", "success");
}
