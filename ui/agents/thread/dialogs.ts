// The rules behind the reply dialogs, without React: when "Try another model" applies and what
// its note says, the draft it writes, the threads "Attach a reply" offers in their order, and
// the finished replies of a thread that can be quoted.

import type { Thread } from "../../shell/workspace/records";
import type { Quote, Turn } from "../../shell/workspace/turnRecords";

export const FINISH_PREFIX = "Check what’s already done, then finish this request. Avoid repeating completed steps.";

/** "Try another model" applies to the latest turn that failed or stopped, on an idle thread. */
export function canTryAnotherModel(thread: Pick<Thread, "status">, turns: readonly Turn[], turnId: string, active: boolean): boolean {
  const latest = turns.at(-1);
  if (!latest || latest.id !== turnId || !active || thread.status === "running") return false;
  return (latest.status === "error" || latest.status === "stopped") && !latest.shell && !latest.inherited && latest.prompt.trim() !== "";
}

/** Whether the thread holds work of its own that a retry must not overwrite. */
export function hasPendingWork(thread: Pick<Thread, "draft" | "screenshots" | "quotes" | "queue">): boolean {
  return (thread.draft ?? "").trim() !== "" || !!thread.screenshots?.length || !!thread.quotes?.length || !!thread.queue?.length;
}

export function tryAnotherNote(thread: Pick<Thread, "draft" | "screenshots" | "quotes" | "queue" | "access">): string {
  const first = hasPendingWork(thread)
    ? "Your draft and queue will stay here. Pick a model to open the original request in a fork."
    : "Pick a model to put the original request back in the composer.";
  const full = thread.access === "full" ? " Switching agents resets Full access to workspace edits." : "";
  return `${first} Review it before sending.${full}`;
}

export function includeQuotesLabel(count: number): string {
  return `Include the attached ${count === 1 ? "reply" : "replies"}`;
}

/** The draft that puts a failed request back: after tool use, a note not to repeat finished steps. */
export function retryDraft(turn: Turn): string {
  if (turn.items.some((item) => item.kind === "tool")) return `${FINISH_PREFIX}\n\n${turn.prompt}`;
  // A leading blank keeps the request from being taken as a shell or slash command.
  return turn.prompt.startsWith("!") || turn.prompt.startsWith("/") ? ` ${turn.prompt}` : turn.prompt;
}

const MAX_QUOTE = 12_000;
const QUOTE_HEAD = 3_950;
const QUOTE_TAIL = 8_000;

export function replyText(turn: Turn): string {
  return turn.items.flatMap((item) => (item.kind === "text" && item.text.trim() ? [item.text.trim()] : [])).join("\n\n");
}

/** A quote of a finished reply, shortened to its beginning and end when long. */
export function replyQuote(threadId: string, turn: Turn, model: string, withRequest: boolean): Quote | undefined {
  const reply = replyText(turn);
  if (reply === "") return undefined;
  let text = withRequest ? `Request\n${turn.prompt}\n\nReply\n${reply}` : reply;
  let truncated = false;
  if (text.length > MAX_QUOTE) {
    text = `${text.slice(0, QUOTE_HEAD)}\n[…excerpt…]\n${text.slice(-QUOTE_TAIL)}`;
    truncated = true;
  }
  const quote: Quote = { provider: turn.provider, threadId, turnId: turn.id, model, truncated, text };
  if (turn.folder) quote.folder = turn.folder;
  return quote;
}

/** Finished replies that may be quoted, newest first. */
export function finishedReplies(turns: readonly Turn[]): Turn[] {
  return turns.filter((turn) => turn.status === "done" && !turn.shell && !turn.inherited && replyText(turn) !== "").reverse();
}

/**
 * The threads a reply can be attached from: the project's other threads outside worktrees;
 * those with a folder first, then those in the target's folder, then pinned ones, then the
 * most recently updated.
 */
export function attachCandidates(threads: readonly Thread[], target: Pick<Thread, "id" | "projectId" | "folder" | "worktree">): Thread[] {
  if (target.worktree) return [];
  const key = (thread: Thread): number[] => [
    thread.folder ? 0 : 1,
    target.folder !== undefined && thread.folder === target.folder ? 0 : 1,
    thread.pinned ? 0 : 1,
    -thread.updatedAt,
  ];
  return threads
    .filter((thread) => thread.id !== target.id && thread.projectId === target.projectId && !thread.worktree)
    .sort((a, b) => {
      const x = key(a);
      const y = key(b);
      for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return x[i] - y[i];
      return 0;
    });
}
