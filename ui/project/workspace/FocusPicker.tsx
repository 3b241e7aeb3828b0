// The focus picker: the folder a thread starts in (a workspace folder or the whole workspace),
// with the notes and subproject entries of the workspace dialog.

import { ChevronDown } from "lucide-react";
import { openMenuAt } from "../../shell/overlays";
import { folderDisplayName } from "../../shell/paths";
import type { Project, Thread } from "../../shell/workspace/records";
import { openWorkspaceDialog } from "../../shell/actions/layoutActions";
import { moveThreadToFolder, newThread } from "../../shell/actions/threadActions";
import { focusMenuItems, focusShown, isShellDraft } from "../../shell/workspace/focus";

export function FocusPicker({ project, thread }: { project: Project; thread?: Thread }) {
  if (!focusShown(project, thread)) return null;
  const label = thread?.folder ? folderDisplayName(project, thread.folder) : "Workspace";
  const open = (element: Element) =>
    openMenuAt(
      element,
      focusMenuItems({
        project,
        thread,
        shellMode: isShellDraft(thread?.draft ?? ""),
        choose: (folder) => (thread ? moveThreadToFolder(thread.id, folder) : newThread(project.id, { folder })),
        openWorkspace: (notes) => openWorkspaceDialog(project.id, notes),
      }),
    );
  return (
    <button
      type="button"
      className="button small focus-picker"
      title={thread?.folder ? `${thread.folder} · Agents can use the full workspace` : project.path}
      onClick={(event) => open(event.currentTarget)}
    >
      {label}
      <ChevronDown size={12} aria-hidden />
    </button>
  );
}
