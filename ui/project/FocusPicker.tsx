// The focus picker: the folder a thread starts in (a workspace folder or the whole workspace),
// with the notes and subproject entries of the workspace dialog.

import { ChevronDown } from "lucide-react";
import { openMenuAt } from "../shell/overlays";
import { folderDisplayName } from "../shell/paths";
import type { Project, Thread } from "../shell/records";
import { openWorkspaceDialog } from "../shell/layoutActions";
import { moveThreadToFolder, newThread } from "../shell/threadActions";

export function canChangeFocus(thread: Thread): boolean {
  return !thread.worktree && thread.status !== "running" && !(thread.queue?.length) && !thread.draft?.startsWith("!");
}

export function focusHeader(thread: Thread | undefined): string {
  if (!thread || canChangeFocus(thread)) return "Start in";
  return thread.draft?.startsWith("!") ? "Clear the shell draft to change focus" : "Finish this run and queue to change focus";
}

export function showsFocusPicker(project: Project, thread: Thread | undefined): boolean {
  const has = (project.folders?.length ?? 0) > 0 || !!project.notes || (project.references?.length ?? 0) > 0;
  return has && !thread?.worktree;
}

export function FocusPicker({ project, thread }: { project: Project; thread?: Thread }) {
  if (!showsFocusPicker(project, thread)) return null;
  const label = thread?.folder ? folderDisplayName(project, thread.folder) : "Workspace";
  const locked = thread !== undefined && !canChangeFocus(thread);
  const choose = (folder: string | undefined) => {
    if (thread) moveThreadToFolder(thread.id, folder);
    else newThread(project.id, { folder });
  };
  const open = (element: Element) =>
    openMenuAt(element, [
      { header: focusHeader(thread) },
      { label: project.name, hint: "Whole workspace", checked: thread !== undefined && !thread.folder, disabled: locked, onClick: () => choose(undefined) },
      ...(project.folders ?? []).map((folder) => ({
        label: folderDisplayName(project, folder.path),
        hint: folder.path.includes("/") ? folder.path : folder.kind,
        checked: thread?.folder === folder.path,
        disabled: locked,
        onClick: () => choose(folder.path),
      })),
      { separator: true as const },
      { label: "Shared notes…", onClick: () => openWorkspaceDialog(project.id, true) },
      { label: "Manage subprojects…", onClick: () => openWorkspaceDialog(project.id) },
    ]);
  return (
    <button type="button" className="button small focus-picker" onClick={(event) => open(event.currentTarget)}>
      {label}
      <ChevronDown size={12} aria-hidden />
    </button>
  );
}
