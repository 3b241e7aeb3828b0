// Opening the composer's menus at their buttons through the frame's menu service: the plus menu
// of context and commands, and the access, effort and focus chips. Each acts on the thread as
// the composer last drew it.

import { openSettings, openWorkspaceDialog, showRightTab } from "../../../shell/actions/layoutActions";
import { updateProject } from "../../../shell/actions/projectActions";
import { moveThreadToFolder, updateThread } from "../../../shell/actions/threadActions";
import { chooseFolder, openMenuAt, type MenuItem } from "../../../shell/overlays";
import { toast } from "../../../shell/toasts";
import type { Thread } from "../../../shell/workspace/records";
import { getWorkspace, useWorkspace } from "../../../shell/workspace/store";
import { threadRoot } from "../../../shell/workspace/threadState";
import { appendMentions, attachScreenshots, currentFileMention } from "../attachments";
import { mentionText } from "../completion/completion";
import { changeAccess } from "../composerActions";
import type { ComposerCore } from "../composerState";
import { accessEntries, effortEntries, type Entry } from "./menus";
import { focusMenuItems } from "../../../shell/workspace/focus";

function menuItems(entries: Entry[], act: (action: string) => void): MenuItem[] {
  return entries.map((entry) =>
    entry.kind === "separator"
      ? { separator: true as const }
      : entry.kind === "header"
        ? { header: entry.label }
        : { label: entry.label, hint: entry.hint, checked: entry.checked, onClick: () => act(entry.action) },
  );
}

function tryMenu(anchor: Element | null, items: MenuItem[]) {
  if (!anchor) return;
  try {
    openMenuAt(anchor, items);
  } catch (failure) {
    toast(String((failure as Error).message ?? failure), "error");
  }
}

export function openAccessMenu(core: ComposerCore): void {
  const { thread, project } = core;
  tryMenu(
    core.accessChip.current,
    menuItems(accessEntries(thread, project), (action) => {
      if (action.startsWith("access:")) void changeAccess(thread, action.slice(7) as Thread["access"]);
      else if (action === "default" && project && thread.access !== "full") updateProject(project.id, { defaultAccess: thread.access });
      else if (action === "clear-default" && project) updateProject(project.id, { defaultAccess: undefined });
      else if (action === "settings") openSettings("general");
    }),
  );
}

export function openEffortMenu(core: ComposerCore): void {
  const { thread } = core;
  tryMenu(
    core.effortChip.current,
    menuItems(effortEntries(thread.provider, core.model, thread.effort), (action) => updateThread(core.threadId, { effort: action.slice(7) })),
  );
}

export function openFocusMenu(core: ComposerCore): void {
  const { project, projectId, threadId } = core;
  if (!project) return;
  const items = focusMenuItems({
    project,
    thread: core.thread,
    shellMode: core.shellMode,
    choose: (folder) => moveThreadToFolder(threadId, folder),
    openWorkspace: (notes) => openWorkspaceDialog(projectId, notes),
  });
  tryMenu(core.focusChip.current, items);
}

async function chooseScreenshots(threadId: string): Promise<void> {
  try {
    const chosen = await chooseFolder({ multiple: true, directory: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "heic"] }] });
    const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
    if (paths.length) await attachScreenshots(threadId, paths);
  } catch (failure) {
    toast(String((failure as Error).message ?? failure), "error");
  }
}

export interface PlusActions {
  insertTrigger(trigger: string): void;
  setDraft(text: string, byHand: boolean): void;
}

export function openPlusMenu(core: ComposerCore, { insertTrigger, setDraft }: PlusActions): void {
  const { thread, threadId, projectId, draft } = core;
  const items: MenuItem[] = [
    { header: "Add context or run a command" },
    { label: "Attach screenshots…", onClick: () => void chooseScreenshots(threadId) },
    { label: "Mention a file", shortcut: "@", onClick: () => insertTrigger("@") },
  ];
  const current = currentFileMention(getWorkspace().diff, threadRoot(thread, core.project));
  if (current !== undefined) {
    items.push({ label: "Attach current file", onClick: () => setDraft(appendMentions(draft, [mentionText(current).trimEnd()]) + " ", false) });
  }
  if (thread.autoReviewInbox) items.push({ label: "Turn off automatic inbox review", onClick: () => updateThread(threadId, { autoReviewInbox: false }) });
  items.push({ label: "View context", onClick: () => showRightTab("context") });
  if (!thread.worktree) {
    items.push(
      { label: "Attach a reply…", onClick: () => useWorkspace.setState({ dialog: { kind: "context", threadId } }) },
      { label: "Shared notes…", onClick: () => openWorkspaceDialog(projectId, true) },
      { label: "Manage subprojects…", onClick: () => openWorkspaceDialog(projectId) },
    );
  }
  if (!core.shellMode) items.push({ label: "Browse commands", shortcut: "/", onClick: () => insertTrigger("/") });
  if (draft === "") items.push({ label: "Local shell command", shortcut: "!", onClick: () => insertTrigger("!") });
  tryMenu(core.plusButton.current, items);
}
