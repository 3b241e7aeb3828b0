// The flows that start from a reply: retrying the latest turn, attaching a reply of another
// thread, bringing a review back to its original, and opening a second-opinion thread. They
// call the runtime and the shell's thread actions and re-check the thread after every await.

import { newThread, openThread } from "../../shell/threadActions";
import { focusComposer } from "../../shell/layoutActions";
import { getWorkspace } from "../../shell/store";
import { toast } from "../../shell/toasts";
import type { ProviderId, Thread } from "../../shell/records";
import { addQuote, makeQuote } from "../quotes";
import { queueOrSend } from "../runtime";
import { findThread, patchThread } from "../threadState";
import type { Quote, Turn } from "../types";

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

function modelLabelOf(turn: Turn): string {
  return turn.resolvedModel || turn.model || "CLI default";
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
  const text = turn.items.flatMap((item) => (item.kind === "text" && item.text.trim() ? [item.text.trim()] : [])).join("\n\n");
  if (text === "") return;
  const quotes = origin.quotes ?? [];
  if (!quotes.some((quote) => quote.turnId === turnId)) {
    const quote: Quote = { provider: turn.provider, threadId, turnId, model: modelLabelOf(turn), truncated: false, text };
    if (turn.folder) quote.folder = turn.folder;
    patchThread(origin.id, { quotes: [...quotes, quote] });
  }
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
    forkedFrom: { id: thread.id, title: thread.title, review: true } as Thread["forkedFrom"],
  };
  const text = turn.items.flatMap((item) => (item.kind === "text" && item.text.trim() ? [item.text.trim()] : [])).join("\n\n");
  if (include && text) {
    const quote: Quote = {
      provider: turn.provider,
      threadId,
      turnId,
      model: modelLabelOf(turn),
      truncated: false,
      text: `Request\n${turn.prompt}\n\nReply\n${text}`,
    };
    if (turn.folder) quote.folder = turn.folder;
    fields.quotes = [quote];
    fields.draft = REVIEW_WITH_QUOTE;
  } else {
    fields.draft = REVIEW_WITHOUT;
  }
  return newThread(thread.projectId, fields);
}
