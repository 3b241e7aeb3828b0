// The project, folder and thread menus of the sidebar, and the questions asked before removing
// a project or deleting a thread. Entries that lead to a part of the interface nobody
// registered are left out.

import { openFolderInEditor, revealInFileManager } from "../native/openWith";
import { confirmDialog, type MenuItem } from "../overlays";
import { openDialog } from "../palette/actions";
import { joinWorkspacePath, folderDisplayName } from "../paths";
import { moveProject, removeProject } from "../actions/projectActions";
import { findModel } from "../providers";
import type { Project, Thread } from "../workspace/records";
import { hasDialog, service } from "../slots";
import { getWorkspace } from "../workspace/store";
import { platformWord } from "../platformWords";
import { toast } from "../toasts";
import { deleteThread, newThread, openFolderThread, openThread, updateThread } from "../actions/threadActions";
import { openUsage, openWorkspaceDialog } from "../actions/layoutActions";
import { providerInfo } from "../providers";

const separator: MenuItem = { separator: true };

async function copyText(text: string, done: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    toast(done, "success");
  } catch {
    toast("Couldn’t copy to the clipboard", "error");
  }
}

function reveal(path: string): void {
  void revealInFileManager(path);
}

/** Drops separators that would open, close or double up the menu once entries are left out. */
export function tidy(items: (MenuItem | false | "" | null | undefined)[]): MenuItem[] {
  const kept = items.filter((item): item is MenuItem => !!item);
  const out: MenuItem[] = [];
  for (const item of kept) {
    if ("separator" in item && (out.length === 0 || "separator" in out[out.length - 1])) continue;
    out.push(item);
  }
  while (out.length && "separator" in out[out.length - 1]) out.pop();
  return out;
}

export async function askRemoveProject(project: Project): Promise<void> {
  const state = getWorkspace();
  const unsaved = service("hasUnsavedEdits");
  if (unsaved) {
    const worktrees = state.threads.filter((thread) => thread.projectId === project.id && thread.worktree).map((thread) => thread.worktree!.path);
    if ([project.path, ...worktrees].some((folder) => unsaved(folder))) {
      toast("Save or close unsaved files before removing this project", "error");
      return;
    }
  }
  const yes = await confirmDialog(`Remove ${project.name} and all of its threads from Brindlex? Your files will stay on disk.`, {
    title: "Remove project",
    kind: "warning",
  });
  if (yes) removeProject(project.id);
}

export async function askDeleteThread(thread: Thread): Promise<void> {
  const worktree = thread.worktree?.path;
  if (worktree) {
    const shared = getWorkspace().threads.some((other) => other.id !== thread.id && other.worktree?.path === worktree);
    if (!shared && service("hasUnsavedEdits")?.(worktree)) {
      toast("Save or close the files in this worktree first", "error");
      return;
    }
  }
  const message = `Delete “${thread.title}”?` + (worktree ? ` Its worktree at ${worktree} stays on disk.` : "");
  if (await confirmDialog(message, { title: "Delete thread", kind: "warning" })) deleteThread(thread.id);
}

export interface ProjectMenuHandlers {
  rename: () => void;
}

export function projectMenu(project: Project, handlers: ProjectMenuHandlers): MenuItem[] {
  const projects = getWorkspace().projects;
  const index = projects.findIndex((entry) => entry.id === project.id);
  const terminal = service("openTerminal");
  const hasFolders = !!project.folders?.length;
  return tidy([
    { label: "New thread", onClick: () => void newThread(project.id) },
    hasDialog("heads") && { label: "Project heads…", onClick: () => openDialog({ kind: "heads", projectId: project.id }) },
    hasDialog("workspace") && { label: hasFolders ? "Manage subprojects…" : "Add subprojects…", onClick: () => openWorkspaceDialog(project.id) },
    hasDialog("workspace") && { label: "Shared notes…", onClick: () => openWorkspaceDialog(project.id, true) },
    hasDialog("settings") && { label: "View usage", onClick: () => openUsage(project.id) },
    hasDialog("worktree") && { label: "New thread in worktree…", onClick: () => openDialog({ kind: "worktree", projectId: project.id }) },
    separator,
    { label: platformWord("revealInFileManager"), onClick: () => reveal(project.path) },
    { label: "Open in editor", onClick: () => void openFolderInEditor(project.path) },
    terminal && { label: "Open terminal here", onClick: () => terminal(project.path) },
    { label: "Copy path", onClick: () => void copyText(project.path, "Path copied") },
    separator,
    hasDialog("projectIcon") && { label: "Change icon…", onClick: () => openDialog({ kind: "projectIcon", projectId: project.id }) },
    { label: "Rename", onClick: handlers.rename },
    { label: "Move up", disabled: index <= 0, onClick: () => moveProject(project.id, -1) },
    { label: "Move down", disabled: index < 0 || index >= projects.length - 1, onClick: () => moveProject(project.id, 1) },
    separator,
    { label: "Remove from Brindlex", danger: true, onClick: () => void askRemoveProject(project) },
  ]);
}

/** The hint of "Default model…": the folder's model, else whose default applies. */
export function folderModelHint(project: Project, folder: string): string {
  const entry = project.folders?.find((item) => item.path === folder);
  const preferred = entry?.preferredModel;
  if (preferred) {
    const model = findModel(getWorkspace(), preferred.provider, preferred.model);
    return model?.label || preferred.model || providerInfo(preferred.provider).short;
  }
  return project.preferredModel ? "Project default" : "App default";
}

export function folderMenu(project: Project, folder: string): MenuItem[] {
  const full = safeJoin(project.path, folder);
  const terminal = service("openTerminal");
  return tidy([
    { label: "New thread", onClick: () => void newThread(project.id, { folder }) },
    hasDialog("projectIcon") && { label: "Change icon…", onClick: () => openDialog({ kind: "projectIcon", projectId: project.id, path: folder }) },
    hasDialog("folderModel") && {
      label: "Default model…",
      hint: folderModelHint(project, folder),
      onClick: () => openDialog({ kind: "folderModel", projectId: project.id, path: folder }),
    },
    hasDialog("worktree") && { label: "New thread in worktree…", onClick: () => openDialog({ kind: "worktree", projectId: project.id, folder }) },
    terminal &&
      full && {
        label: "Open terminal here",
        onClick: () => {
          openFolderThread(project.id, folder);
          terminal(full);
        },
      },
    full && { label: platformWord("revealInFileManager"), onClick: () => reveal(full) },
    full && { label: "Open in editor", onClick: () => void openFolderInEditor(full) },
    separator,
    hasDialog("settings") && { label: "View usage", onClick: () => openUsage(project.id, folder) },
    hasDialog("workspace") && { label: "Shared notes…", onClick: () => openWorkspaceDialog(project.id, true) },
    hasDialog("workspace") && { label: "Manage subprojects…", onClick: () => openWorkspaceDialog(project.id) },
  ]);
}

function safeJoin(root: string, folder: string): string | undefined {
  try {
    return joinWorkspacePath(root, folder);
  } catch {
    return undefined;
  }
}

/** The folder a thread works in. */
export function threadFolder(thread: Thread, project: Project | undefined): string | undefined {
  if (thread.worktree) return thread.worktree.path;
  if (!project) return undefined;
  return thread.folder ? (safeJoin(project.path, thread.folder) ?? project.path) : project.path;
}

export function threadMenu(thread: Thread, project: Project | undefined, handlers: { rename: () => void }): MenuItem[] {
  const folder = threadFolder(thread, project);
  const terminal = service("openTerminal");
  const generate = service("generateTitle");
  const session = thread.sessions?.[thread.provider] ?? Object.values(thread.sessions ?? {}).find((id) => !!id);
  return tidy([
    { label: "Rename", onClick: handlers.rename },
    !thread.titleSet &&
      generate && {
        label: "Generate title",
        onClick: () => void generate(thread.id).catch((failure: unknown) => toast(`Couldn’t generate a title: ${String(failure)}`, "error")),
      },
    { label: thread.pinned ? "Unpin" : "Pin", onClick: () => updateThread(thread.id, { pinned: !thread.pinned }) },
    separator,
    terminal &&
      folder && {
        label: "Open terminal here",
        onClick: () => {
          openThread(thread.id);
          terminal(folder);
        },
      },
    folder && { label: platformWord("revealInFileManager"), onClick: () => reveal(folder) },
    session && { label: "Copy session id", onClick: () => void copyText(session, "Session id copied") },
    separator,
    { label: "Delete thread", danger: true, onClick: () => void askDeleteThread(thread) },
  ]);
}

export { folderDisplayName };
