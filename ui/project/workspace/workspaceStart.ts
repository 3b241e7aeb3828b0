// The workspace start of an empty thread: without folders, an offer to add subprojects (with the
// number of open suggestions) that can be dismissed; with folders, chips that set the thread's
// focus, then the dialog's subprojects and notes.

import { folderDisplayName } from "../../shell/paths";
import type { Project, Thread } from "../../shell/workspace/records";
import { focusCanChange, isShellDraft } from "../../shell/workspace/focus";

const MAX_FOLDER_CHIPS = 8;

export interface FolderChip {
  /** Absent for "All folders", the whole workspace. */
  folder?: string;
  label: string;
  current: boolean;
}

export type WorkspaceStart =
  | { kind: "none" }
  | { kind: "offer"; label: string }
  | { kind: "folders"; chips: FolderChip[]; locked: boolean; notesLabel: string };

type StartProject = Pick<Project, "folders" | "notes" | "suggestedProjects" | "dismissedProjects" | "hideProjectSuggestions">;
type StartThread = Pick<Thread, "worktree" | "folder" | "status" | "queue" | "draft">;

/** Suggested paths the user has not dismissed. */
export function openSuggestions(project: Pick<Project, "suggestedProjects" | "dismissedProjects">): string[] {
  const dismissed = project.dismissedProjects ?? [];
  return (project.suggestedProjects ?? []).filter((path) => !dismissed.includes(path));
}

export function workspaceStart(project: StartProject, thread: StartThread): WorkspaceStart {
  if (thread.worktree) return { kind: "none" };
  const folders = project.folders ?? [];
  if (folders.length === 0) {
    if (project.hideProjectSuggestions) return { kind: "none" };
    const open = openSuggestions(project).length;
    return { kind: "offer", label: open ? `${open} suggested ${open === 1 ? "subproject" : "subprojects"}` : "Add subprojects" };
  }
  const chips: FolderChip[] = [
    { label: "All folders", current: !thread.folder },
    ...folders.slice(0, MAX_FOLDER_CHIPS).map((entry) => ({ folder: entry.path, label: folderDisplayName(project, entry.path), current: thread.folder === entry.path })),
  ];
  return {
    kind: "folders",
    chips,
    locked: !focusCanChange({ thread, shellMode: isShellDraft(thread.draft ?? "") }),
    notesLabel: (project.notes ?? "").trim() ? "Shared notes" : "Add shared notes",
  };
}
