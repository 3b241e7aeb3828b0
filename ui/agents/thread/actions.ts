// The flows that start from a reply: retrying the latest turn, attaching a reply of another
// thread, bringing a review back to its original, and opening a second-opinion thread. They
// call the runtime and the shell's thread actions and re-check the thread after every await.

import { chooseThreadModel, forkThread, newThread, openThread } from "../../shell/actions/threadActions";
import { findModel } from "../../shell/providers";
import { focusComposer } from "../../shell/actions/layoutActions";
import { getWorkspace } from "../../shell/workspace/store";
import { toast } from "../../shell/toasts";
import type { ProviderId, Thread } from "../../shell/workspace/records";
import { addQuote, makeQuote } from "../prompt/quotes";
import { queueOrSend } from "../run/runtime";
import { findThread, patchThread } from "../../shell/workspace/threadState";
import type { Quote, Turn } from "../../shell/workspace/turnRecords";
import { canTryAnotherModel, hasPendingWork, replyQuote, replyText, retryDraft } from "./dialogs";

const REVIEW_WITH_QUOTE = "Check this reply against the code. What did it miss? Cite files and line numbers for any issues. Leave the files unchanged.";
const REVIEW_WITHOUT = "Review the current changes for bugs and missing tests. Cite files and line numbers. Leave the files unchanged.";
const FEEDBACK_DRAFT = "Check this feedback against the code. Which points should we act on?";

function turnsOf(threadId: string): Turn[] {
  return getWorkspace().turns[threadId] ?? [];
}

/** Sends the latest turn's prompt again, with its quotes and screenshots. */
export async function retryTurn(threadId: string): Promise<void> {
  const latest = turnsOf(threadId).at(-1);
  if (!latest || latest.inherited || latest.shell) return;
  const screenshots = latest.screenshots?.map((shot) => ({ path: shot.path, digest: shot.digest, preview: shot.preview ?? "" }));
  await queueOrSend(threadId, latest.prompt, latest.quotes, screenshots);
}

/** The display label of the model that wrote a turn. */
export function modelLabelOf(turn: Turn): string {
  if (turn.model === "") return "CLI default";
  return findModel(getWorkspace(), turn.provider, turn.model)?.label ?? turn.model;
}

function quoteOf(target: Thread, source: Thread, turn: Turn, withRequest: boolean): Quote | undefined {
  return makeQuote(target, { thread: source, turn, model: modelLabelOf(turn), withRequest });
}

/** Adds a reply of another thread to the target's quotes; false when it is already there. */
export function attachReply(targetId: string, sourceId: string, turnId: string, withRequest: boolean): boolean {
  const target = findThread(targetId);
  const source = findThread(sourceId);
  const turn = turnsOf(sourceId).find((entry) => entry.id === turnId);
  if (!target || !source || !turn) return false;
  if (target.quotes?.some((quote) => quote.turnId === turnId)) {
    toast("Already attached");
    return false;
  }
  const quote = quoteOf(target, source, turn, withRequest);
  if (!quote) return false;
  patchThread(targetId, { quotes: addQuote(target.quotes ?? [], quote) });
  return true;
}

/** "Add to original": the reply becomes a quote in the thread this one was forked from. */
export function bringBack(threadId: string, turnId: string): void {
  const thread = findThread(threadId);
  const origin = thread?.forkedFrom ? findThread(thread.forkedFrom.id) : undefined;
  const turn = turnsOf(threadId).find((entry) => entry.id === turnId);
  if (!thread || !turn) return;
  if (!origin) {
    toast("The original thread was deleted", "error");
    return;
  }
  const quote = replyQuote(threadId, turn, modelLabelOf(turn), false);
  if (!quote) return;
  const quotes = origin.quotes ?? [];
  if (!quotes.some((entry) => entry.turnId === turnId)) patchThread(origin.id, { quotes: [...quotes, quote] });
  if ((origin.draft ?? "").trim() === "") patchThread(origin.id, { draft: FEEDBACK_DRAFT });
  openThread(origin.id);
  focusComposer();
}

/** Opens a review thread in Plan mode on the same files, with the reply quoted when asked. */
export function secondOpinion(threadId: string, turnId: string, provider: ProviderId, model: string, include: boolean): Thread | undefined {
  const thread = findThread(threadId);
  const turn = turnsOf(threadId).find((entry) => entry.id === turnId);
  if (!thread || !turn || turn.status !== "done") {
    toast("Choose a finished reply first");
    return undefined;
  }
  const fields: Partial<Thread> = {
    provider,
    model,
    access: "plan",
    folder: thread.folder,
    worktree: thread.worktree,
    title: `Review · ${thread.title}`,
    titleSet: true,
    forkedFrom: { id: thread.id, title: thread.title, review: true },
  };
  const quote = include ? replyQuote(threadId, turn, modelLabelOf(turn), true) : undefined;
  if (quote) {
    fields.quotes = [quote];
    fields.draft = REVIEW_WITH_QUOTE;
  } else {
    fields.draft = REVIEW_WITHOUT;
  }
  return newThread(thread.projectId, fields);
}

/**
 * Puts a failed or stopped request back for another model: in this thread, or in a fork when
 * the thread holds a draft, attachments or a queue of its own. Answers the thread it prepared.
 */
export function tryAnotherModel(threadId: string, turnId: string, provider: ProviderId, model: string, includeQuotes: boolean): Thread | undefined {
  const thread = findThread(threadId);
  const turns = turnsOf(threadId);
  const turn = turns.find((entry) => entry.id === turnId);
  if (!thread || !turn || !canTryAnotherModel(thread, turns, turnId, getWorkspace().activeThreadId === threadId)) return undefined;
  let target: Thread | undefined = thread;
  if (hasPendingWork(thread)) {
    target = forkThread(thread, turnId);
    if (!target) return undefined;
    openThread(target.id);
  }
  const skipContext = thread.skipContext;
  chooseThreadModel(target, provider, model);
  const patch: Partial<Thread> = {
    draft: retryDraft(turn),
    screenshots: turn.screenshots?.map((shot) => ({ path: shot.path, digest: shot.digest, preview: shot.preview ?? "" })) ?? [],
    quotes: includeQuotes ? (turn.quotes ?? []) : [],
    skipContext,
  };
  if (thread.access === "full" && provider !== thread.provider) patch.access = "edits";
  patchThread(target.id, patch);
  focusComposer();
  return findThread(target.id);
}

export { replyText };
