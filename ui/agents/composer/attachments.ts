// Screenshot attachments and file drops: one attachment run per thread at a time, at most four
// screenshots, thumbnails made by the native side, and a drop turned into mentions and
// screenshots once its paths have been checked.

import { errorText } from "../../shell/native/ipc";
import { native } from "../../shell/native/native";
import { isAtOrUnder, joinWorkspacePath, relativePath, stripTrailingSlashes } from "../../shell/paths";
import type { PanelSelection, ScreenshotAttachment } from "../../shell/workspace/records";
import { create } from "zustand";
import { getWorkspace } from "../../shell/workspace/store";
import { updateThread } from "../../shell/actions/threadActions";
import { toast } from "../../shell/toasts";
import { classifyDrop, type DropOutcome } from "./drops";

export const MAX_SCREENSHOTS = 4;
export const BUSY = "Wait for the previous screenshots to finish loading.";
export const TOO_MANY = "Attach up to four screenshots per message.";

const isShell = (draft: string | undefined) => !!draft && draft.startsWith("!") && !draft.startsWith("![");
const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** A prepared screenshot joins the list: a digest already there is skipped, the same path replaced. */
export function withScreenshot(list: readonly ScreenshotAttachment[], shot: ScreenshotAttachment): ScreenshotAttachment[] {
  if (list.some((entry) => entry.digest === shot.digest)) return [...list];
  const at = list.findIndex((entry) => entry.path === shot.path);
  if (at >= 0) return list.map((entry, i) => (i === at ? shot : entry));
  return [...list, shot];
}

// Threads with an attachment run in flight; the composer shows "Preparing image…" for them.
// Transient, so it lives beside the workspace store rather than in it.
export const usePreparing = create<{ threads: ReadonlySet<string> }>()(() => ({ threads: new Set<string>() }));
const preparing = {
  has: (id: string) => usePreparing.getState().threads.has(id),
  add: (id: string) => usePreparing.setState((s) => ({ threads: new Set([...s.threads, id]) })),
  delete: (id: string) => usePreparing.setState((s) => ({ threads: new Set([...s.threads].filter((entry) => entry !== id)) })),
};

export function isPreparing(threadId: string): boolean {
  return preparing.has(threadId);
}

export async function attachScreenshots(threadId: string, paths: readonly string[]): Promise<void> {
  if (preparing.has(threadId)) {
    toast(BUSY);
    return;
  }
  const thread = getWorkspace().threads.find((entry) => entry.id === threadId);
  if (!thread || isShell(thread.draft)) return;
  preparing.add(threadId);
  try {
    for (const path of [...new Set(paths)]) {
      const now = getWorkspace().threads.find((entry) => entry.id === threadId);
      if (!now) return;
      const list = now.screenshots ?? [];
      if (list.length >= MAX_SCREENSHOTS && !list.some((entry) => entry.path === path)) {
        toast(TOO_MANY);
        return;
      }
      try {
        const shot = await native.screenshotPreview(path);
        const after = getWorkspace().threads.find((entry) => entry.id === threadId);
        if (!after) return;
        updateThread(threadId, { screenshots: withScreenshot(after.screenshots ?? [], shot) });
      } catch (failure) {
        toast(`Couldn’t attach ${fileName(path)}: ${errorText(failure)}`, "error");
      }
    }
  } finally {
    preparing.delete(threadId);
  }
}

export interface DropTarget {
  /** Dropped over the composer dock, the message list or the project overview. */
  onTarget: boolean;
  threadId?: string;
  projectId?: string;
  root?: string;
}

export interface DropEffects {
  openFolder(path: string): void;
  addMentions(threadId: string, mentions: string[]): void;
  attach(threadId: string, paths: string[]): Promise<void>;
}

/**
 * Checks the dropped paths and does what the drop asks. The destination is read again after
 * the checks: a drop whose project or thread changed meanwhile is refused.
 */
export async function handleDrop(paths: readonly string[], target: DropTarget, effects: DropEffects): Promise<DropOutcome | undefined> {
  try {
    const found = await Promise.all(paths.map((path) => native.fsExists(path)));
    const state = getWorkspace();
    const thread = target.threadId ? state.threads.find((entry) => entry.id === target.threadId) : undefined;
    const destinationChanged = state.activeThreadId !== target.threadId || state.activeProjectId !== target.projectId;
    const outcome = classifyDrop({
      paths: [...paths],
      found,
      onTarget: target.onTarget && !!thread,
      destinationChanged,
      shellMode: isShell(thread?.draft),
      root: target.root,
    });
    if ("openFolders" in outcome) outcome.openFolders.forEach((path) => effects.openFolder(path));
    if ("mentions" in outcome && thread) {
      if (outcome.mentions.length) effects.addMentions(thread.id, outcome.mentions);
      if (outcome.screenshots.length) await effects.attach(thread.id, outcome.screenshots);
    }
    if (outcome.toast) toast(outcome.toast);
    return outcome;
  } catch (failure) {
    toast(`Couldn’t open dropped files: ${errorText(failure)}`, "error");
    return undefined;
  }
}

/** Appends mentions to a draft, separated by blanks. */
export function appendMentions(draft: string, mentions: readonly string[]): string {
  const text = mentions.join(" ");
  if (draft === "") return text;
  return /\s$/.test(draft) ? draft + text : `${draft} ${text}`;
}

/** The file or diff shown in the side panel as a path relative to the thread's root, when it lies there. */
export function currentFileMention(selection: PanelSelection | undefined, root: string | undefined): string | undefined {
  if (!selection || selection.kind === "commit" || !root) return undefined;
  let full: string;
  try {
    full = selection.path.startsWith("/") ? selection.path : joinWorkspacePath(selection.cwd, selection.path);
  } catch {
    // A path that climbs out of its folder is no file of this thread.
    return undefined;
  }
  if (!isAtOrUnder(full, root) || stripTrailingSlashes(full) === stripTrailingSlashes(root)) return undefined;
  return relativePath(root, full);
}
