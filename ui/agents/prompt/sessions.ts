// Which other sessions of a project a thread may see and message, in the order the session
// coordination block lists them.

import { isHead, type PromptThread } from "./context";
import type { SessionMessage } from "../../shell/workspace/turnRecords";

export const MAX_LISTED_SESSIONS = 32;

function hasHistory(thread: PromptThread): boolean {
  return (
    !!thread.titleSet ||
    (!!thread.title && thread.title !== "New thread") ||
    !!thread.lastProvider ||
    !!thread.headInstructions ||
    !!thread.delegatedBy ||
    (thread.inbox?.length ?? 0) > 0
  );
}

function outsideSessions(thread: PromptThread): boolean {
  return !!thread.queueWorker || !!thread.forkedFrom?.review;
}

export function visibleSessions<T extends PromptThread>(thread: PromptThread, threads: readonly T[]): T[] {
  if (outsideSessions(thread)) return [];
  return threads.filter(
    (other) =>
      other.id !== thread.id &&
      other.projectId === thread.projectId &&
      !outsideSessions(other) &&
      (other.worktree?.path ?? "") === (thread.worktree?.path ?? "") &&
      hasHistory(other),
  );
}

/** Inbox messages addressed to the thread. */
export function inboxOf(thread: PromptThread): SessionMessage[] {
  return (thread.inbox ?? []).filter((m) => m.to === thread.id);
}

/** Senders with a message waiting first, then heads, then the rest; newest first in each. */
export function listedSessions<T extends PromptThread>(thread: PromptThread, threads: readonly T[]): T[] {
  const senders = new Set(inboxOf(thread).map((m) => m.from));
  const rank = (t: PromptThread) => (senders.has(t.id) ? 0 : isHead(t) ? 1 : 2);
  return visibleSessions(thread, threads)
    .map((t, i) => ({ t, i }))
    .sort((a, b) => rank(a.t) - rank(b.t) || (b.t.updatedAt ?? 0) - (a.t.updatedAt ?? 0) || a.i - b.i)
    .slice(0, MAX_LISTED_SESSIONS)
    .map(({ t }) => t);
}
