// The folder description the file tree's "Add as subproject…" hands to the workspace dialog it
// opens (the dialog record carries only the folder's path).

import type { WorkspaceFolder } from "../native/nativeTypes";

export type { WorkspaceFolder };

let handed: WorkspaceFolder | undefined;

export function handOverFolder(folder: WorkspaceFolder): void {
  handed = folder;
}

/** The handed-over description of this path, once. */
export function takeHandedFolder(path: string): WorkspaceFolder | undefined {
  const folder = handed?.path === path ? handed : undefined;
  handed = undefined;
  return folder;
}
