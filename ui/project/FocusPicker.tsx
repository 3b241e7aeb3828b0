// The focus picker: the folder a thread starts in (a workspace folder or the whole workspace),
// with the notes and subproject entries of the workspace dialog.

import { ChevronDown } from "lucide-react";
import { openMenuAt } from "../shell/overlays";
import { folderDisplayName } from "../shell/paths";
import type { Project, Thread } from "../shell/records";
import { openWorkspaceDialog } from "../shell/layoutActions";
import { moveThreadToFolder, newThread } from "../shell/threadActions";
import { focusHeader, focusShown } from "../agents/composer/menus";

export function FocusPicker({ project, thread }: { project: Project; thread?: Thread }) {
  if (!focusShown(project, thread)) return null;
  const label = thread?.folder ? folderDisplayName(project, thread.folder) : "Workspace";
  const header = focusHeader({ thread, shellMode: !!thread?.draft?.startsWith("!") });
  const locked = header !== "Start in";
  const choose = (folder: string | undefined) => {
    if (thread) moveThreadToFolder(thread.id, folder);
    else newThread(project.id, { folder });
  };
  const open = (element: Element) =>
    openMenuAt(element, [
      { header },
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
