// A thread's focus, the folder of its workspace it starts in: when the picker shows, when the
// focus may change, and the picker's menu entries. The composer's chip and the empty thread's
// start chips open the same menu through the frame's menu service.

import type { MenuItem } from "../overlays";
import { folderDisplayName } from "../paths";
import type { Project, Thread } from "./records";

export interface FocusInput {
  thread?: Pick<Thread, "folder" | "status" | "queue">;
  shellMode: boolean;
}

/** The picker's header: why the focus cannot change now, else "Start in". */
export function focusHeader(input: FocusInput): string {
  if (input.shellMode) return "Clear the shell draft to change focus";
  if (input.thread && (input.thread.status === "running" || (input.thread.queue?.length ?? 0) > 0)) return "Finish this run and queue to change focus";
  return "Start in";
}

export function focusShown(project: Pick<Project, "folders" | "notes" | "references"> | undefined, thread: Pick<Thread, "worktree"> | undefined): boolean {
  if (!project || thread?.worktree) return false;
  return (project.folders?.length ?? 0) > 0 || (project.notes ?? "").trim() !== "" || (project.references?.length ?? 0) > 0;
}

/** A draft that runs as a local shell command ("![" begins a Markdown image). */
export const isShellDraft = (draft: string) => draft.startsWith("!") && !draft.startsWith("![");

/** Whether the thread may move to another folder now (and chips that set it are enabled). */
export function focusCanChange(input: FocusInput): boolean {
  return focusHeader(input) === "Start in";
}

export interface FocusMenuInput extends FocusInput {
  project: Pick<Project, "name" | "folders">;
  /** Sets the thread's focus, or starts a thread there when there is none. */
  choose: (folder: string | undefined) => void;
  openWorkspace: (notes: boolean) => void;
}

/** The focus picker's menu: why it is locked or "Start in", the whole workspace, each folder, the dialog entries. */
export function focusMenuItems(input: FocusMenuInput): MenuItem[] {
  const { project, thread } = input;
  const locked = !focusCanChange(input);
  const choose = (folder: string | undefined) => () => {
    if (!locked) input.choose(folder);
  };
  return [
    { header: focusHeader(input) },
    { label: project.name, hint: "Whole workspace", checked: thread !== undefined && !thread.folder, disabled: locked, onClick: choose(undefined) },
    ...(project.folders ?? []).map((folder) => ({
      label: folderDisplayName(project, folder.path),
      hint: folder.path.includes("/") ? folder.path : (folder.kind ?? undefined),
      checked: thread?.folder === folder.path,
      disabled: locked,
      onClick: choose(folder.path),
    })),
    { separator: true },
    { label: "Shared notes…", onClick: () => input.openWorkspace(true) },
    { label: "Manage subprojects…", onClick: () => input.openWorkspace(false) },
  ];
}
