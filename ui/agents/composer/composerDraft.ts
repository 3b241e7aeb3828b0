// The draft's rules without React: where inserted text goes, when a shell command still counts
// as typed by hand (only such a command runs without asking), the field's placeholder, and what
// a send clears once the runtime took the prompt.

import type { Thread } from "../../shell/workspace/records";
import { isShellDraft } from "../../shell/workspace/focus";

/** Text added at the end of a draft: after a space, unless the draft is empty or ends in white space. */
export function appendToDraft(draft: string, text: string): string {
  return draft === "" || /\s$/.test(draft) ? draft + text : `${draft} ${text}`;
}

/** The draft with an insertion. An electrical task goes first, on a line of its own, and is
 * refused (undefined) in shell mode; anything else joins the end. */
export function withInsertion(draft: string, text: string, task: boolean): string | undefined {
  if (!task) return appendToDraft(draft, text);
  if (isShellDraft(draft)) return undefined;
  return draft === "" ? text : `${text}\n${draft}`;
}

/** Paste, drop and undo put text in that nobody typed; only keystrokes count as typed. */
export function typedInput(inputType: string | undefined): boolean {
  return inputType === "insertText" || inputType === "insertLineBreak" || inputType?.startsWith("deleteContent") === true;
}

/** Whether the shell command in the field counts as typed key by key after `text` replaces
 * `draft`: a "!" typed into an empty field starts it, and anything not typed ends it. */
export function stillTypedByHand(was: boolean, draft: string, text: string, byHand: boolean): boolean {
  if (!byHand) return false;
  if (draft === "" && text === "!") return true;
  if (!isShellDraft(text)) return false;
  return was;
}

export function placeholderText(running: boolean, canSendNow: boolean, replying: boolean): string {
  if (running) return canSendNow ? "Queue a follow-up or send now" : "Queue a follow-up";
  return replying ? "Reply or type / for commands" : "Describe a task or type / for commands";
}

/** What went with a prompt: the draft as sent and the very quote and screenshot lists. */
export type SentParts = { draft: string } & Pick<Thread, "quotes" | "screenshots">;

/** The patch after a prompt went: only what went with it is cleared; a draft typed or an
 * attachment added since stays for the next one. */
export function clearedAfterSend(after: Pick<Thread, "draft" | "quotes" | "screenshots">, sent: SentParts): Partial<Thread> {
  const patch: Partial<Thread> = { skipContext: false };
  if (!after.draft || after.draft === sent.draft) patch.draft = "";
  if (after.quotes === sent.quotes) patch.quotes = [];
  if (after.screenshots === sent.screenshots) patch.screenshots = [];
  return patch;
}

// What a send that waited for the electrical tool check must still find as it was.
export const sendSnapshot = (thread: Thread, root: string | undefined) => ({
  id: thread.id,
  draft: thread.draft,
  screenshots: thread.screenshots,
  access: thread.access,
  provider: thread.provider,
  model: thread.model,
  folder: thread.folder,
  root,
});
export const sameSnapshot = (a: ReturnType<typeof sendSnapshot>, b: ReturnType<typeof sendSnapshot>) =>
  (Object.keys(a) as (keyof typeof a)[]).every((key) => a[key] === b[key]);
