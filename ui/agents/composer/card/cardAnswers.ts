// The request and question card without React: which card shows (the thread's first pending
// request, else its ask-block question while idle), the answers being written for each question,
// paging through multi-question requests, and the one `answers` control that carries them all.

import { isQuestionRequest } from "../../run/allowances";
import type { PendingRequest, Question, ThreadQuestion } from "../../../shell/workspace/turnRecords";

export const ALLOW_REMEMBER_TIP =
  "Allow this exact request from this agent in the same project folder and access mode. Revoke it in Settings → General.";
export const REPLY_FAILED = "Reply not sent. Check the request and try again.";
export const UNDISPLAYABLE = "This question could not be displayed. Skip it to continue.";

export interface Card {
  /** The control id and run id the answer goes back with. */
  id: string | number;
  runId: string;
  title: string;
  reason?: string;
  detail?: string;
  /** Present for question cards; empty when the agent's questions could not be read. */
  questions?: Question[];
  allowance?: PendingRequest["allowance"];
  canAccept: boolean;
  /** How many requests wait, this one included. */
  pending: number;
}

export function cardOf(requests: readonly PendingRequest[] | undefined, question: ThreadQuestion | undefined, running: boolean): Card | undefined {
  const request = requests?.[0];
  if (request) {
    const card: Card = {
      id: request.id,
      runId: request.runId,
      title: request.title,
      reason: request.reason,
      detail: request.detail,
      allowance: request.allowance,
      canAccept: request.canAccept !== false,
      pending: requests.length,
    };
    if (isQuestionRequest(request)) card.questions = request.questions ?? [];
    return card;
  }
  if (question && !running) {
    return { id: question.id, runId: question.runId, title: question.title, questions: question.questions, canAccept: true, pending: 1 };
  }
  return undefined;
}

/** The answers being written: options picked and text typed, by question id. */
export interface Draft {
  index: number;
  picks: Record<string, string[]>;
  typed: Record<string, string>;
}

export const emptyDraft = (): Draft => ({ index: 0, picks: {}, typed: {} });

/** Picking an option of a single-select question replaces its answer, typed text included. */
export function pick(draft: Draft, question: Question, label: string): Draft {
  const current = draft.picks[question.id] ?? [];
  if (question.multiSelect) {
    const picks = current.includes(label) ? current.filter((entry) => entry !== label) : [...current, label];
    return { ...draft, picks: { ...draft.picks, [question.id]: picks } };
  }
  return { ...draft, picks: { ...draft.picks, [question.id]: [label] }, typed: { ...draft.typed, [question.id]: "" } };
}

/** Typing into a single-select question drops its picked option. */
export function type(draft: Draft, question: Question, text: string): Draft {
  const next: Draft = { ...draft, typed: { ...draft.typed, [question.id]: text } };
  if (!question.multiSelect && text !== "") next.picks = { ...draft.picks, [question.id]: [] };
  return next;
}

/** A question's answer: its chosen options followed by the typed text. */
export function answerOf(draft: Draft, question: Question): string[] {
  const typed = (draft.typed[question.id] ?? "").trim();
  const picks = draft.picks[question.id] ?? [];
  return typed ? [...picks, typed] : [...picks];
}

export function allAnswers(draft: Draft, questions: readonly Question[]): Record<string, string[]> {
  return Object.fromEntries(questions.map((question) => [question.id, answerOf(draft, question)]));
}

export function primaryLabel(index: number, count: number): string {
  if (index < count - 1) return "Next";
  return count > 1 ? "Send answers" : "Send answer";
}

/** What the card keeps across re-rendering: everything but typed answers of secret questions. */
export function keptDraft(draft: Draft, questions: readonly Question[]): Draft {
  const secret = new Set(questions.filter((question) => question.isSecret).map((question) => question.id));
  if (secret.size === 0) return draft;
  const typed = Object.fromEntries(Object.entries(draft.typed).filter(([id]) => !secret.has(id)));
  return { ...draft, typed };
}

export function cardKey(threadId: string, card: Card): string {
  return `${threadId}\u0000${card.runId}\u0000${String(card.id)}`;
}

// Drafts of cards still open, so a card that re-mounts (switching threads, a new request on top)
// shows what the user had already chosen.
const drafts = new Map<string, Draft>();

export function rememberedDraft(key: string): Draft {
  return drafts.get(key) ?? emptyDraft();
}

export function rememberDraft(key: string, draft: Draft, questions: readonly Question[]): void {
  drafts.set(key, keptDraft(draft, questions));
}

export function forgetDraft(key: string): void {
  drafts.delete(key);
}
