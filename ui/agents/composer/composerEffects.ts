// What the composer's effects do, as plain functions: an insertion lands in the draft once,
// files dropped on the window come to the thread shown, and the field grows with its text
// where the platform cannot size it. composerState.ts runs them.

import type { RefObject } from "react";
import { openFolder, updateThread } from "../../shell/actions/threadActions";
import type { DragDropPayload } from "../../shell/native/events";
import { toast } from "../../shell/toasts";
import { getWorkspace } from "../../shell/workspace/store";
import { neighbours } from "../neighbours";
import { threadRoot } from "../../shell/workspace/threadState";
import { appendMentions, attachScreenshots, handleDrop } from "./attachments";
import { withInsertion } from "./composerDraft";
import { isShellDraft } from "../../shell/workspace/focus";

// Insertions already put into a composer: a composer mounted later must not take one again.
const takenInserts = new WeakSet<object>();
// Where the platform cannot size the field to its content, the composer measures it itself.
const fieldSizesItself = () => typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("field-sizing", "content");

/** Puts an insertion into the thread's draft, once, with the cursor after it. */
export function takeInsertion(
  insert: { text: string } | undefined,
  threadId: string,
  field: RefObject<HTMLTextAreaElement | null>,
  typedByHand: RefObject<boolean>,
): void {
  if (!insert || takenInserts.has(insert)) return;
  takenInserts.add(insert);
  const now = getWorkspace().threads.find((t) => t.id === threadId);
  if (!now) return;
  const task = neighbours.electricalSkills().some((entry) => insert.text.startsWith(`/${entry.command} `));
  const text = withInsertion(now.draft ?? "", insert.text, task);
  if (text === undefined) {
    toast("Exit shell mode before adding an electrical task.");
    return;
  }
  typedByHand.current = false;
  updateThread(threadId, { draft: text });
  requestAnimationFrame(() => {
    field.current?.focus();
    field.current?.setSelectionRange(text.length, text.length);
  });
}

/** The window's file drops while this composer shows: a drag over the composer, the messages or
 * the overview marks the drop target; a drop mentions files, attaches images or opens folders. */
export function fileDropHandler(threadId: string, setDragging: (on: boolean) => void) {
  return (payload: DragDropPayload) => {
    if (payload.type === "leave") return setDragging(false);
    const over = document.elementFromPoint?.(payload.position.x, payload.position.y);
    const onTarget = !!over?.closest(".composer-dock, .message-list, .project-overview");
    if (payload.type !== "drop") return setDragging(onTarget && !isShellDraft(getWorkspace().threads.find((t) => t.id === threadId)?.draft ?? ""));
    setDragging(false);
    const state = getWorkspace();
    // The drop belongs to the thread shown when it landed; handleDrop checks it is still shown.
    const now = state.threads.find((t) => t.id === state.activeThreadId);
    const root = now ? threadRoot(now, state.projects.find((p) => p.id === now.projectId)) : undefined;
    void handleDrop(payload.paths, { onTarget, threadId: state.activeThreadId, projectId: state.activeProjectId, root }, {
      openFolder: (path) => void openFolder(path),
      addMentions: (id, mentions) => {
        const t = getWorkspace().threads.find((entry) => entry.id === id);
        if (t) updateThread(id, { draft: appendMentions(t.draft ?? "", mentions) });
      },
      attach: (id, paths) => attachScreenshots(id, paths),
    });
  };
}

export function growField(field: HTMLTextAreaElement | null): void {
  if (!field || fieldSizesItself()) return;
  field.style.height = "auto";
  field.style.height = `${field.scrollHeight}px`;
}
