// What shows between the thread and the message field, decided without React: the hand-off
// bar (history the next turn will carry to another provider), the suggested follow-up chip and
// the Yes / Not now replies, and the tooltip of a queued prompt.

import { historyBlock, unseenTurns } from "../prompt/history";
import type { PromptThread } from "../prompt/context";
import { accessLabel, providerInfo } from "../../shell/providers";
import type { ProviderId, QueueItem, Thread } from "../../shell/workspace/records";
import type { Turn } from "../../shell/workspace/turnRecords";
import { keywordFollowUp, offersReply, validSuggestion } from "./suggestions";
import { followUpInput } from "../helper/helperPrompts";

export const BUSY_NOTE = "Independent requests can run in a background thread. Follow-ups wait for this reply.";

export interface HandoffBar {
  text: string;
  toggle: "Skip this time" | "Include";
  /** The history text the next turn would carry; absent while only another provider's run is busy. */
  preview?: { title: "Handoff summary" | "Context for the next message"; text: string };
  busyNote?: string;
}

export function handoffBar(thread: Thread, turns: readonly Turn[], shareContext: boolean, shellMode: boolean): HandoffBar | undefined {
  if (!shareContext || shellMode) return undefined;
  const short = providerInfo(thread.provider).short;
  const running = turns.at(-1)?.status === "running" ? turns.at(-1) : undefined;
  const otherRun = thread.status === "running" && running && !running.shell && running.provider !== thread.provider;
  const subject: PromptThread = { ...thread, skipContext: false };
  const history = historyBlock(turns.filter((turn) => turn.status !== "running"), subject, thread.provider);
  if (!history && !otherRun) return undefined;
  const bar: HandoffBar = {
    text: thread.skipContext
      ? "Context skipped"
      : otherRun
        ? `Share this run with ${short}`
        : `Share ${history!.handoff.count} ${history!.handoff.count === 1 ? "turn" : "turns"} with ${short}`,
    toggle: thread.skipContext ? "Include" : "Skip this time",
  };
  if (history) {
    const collected = unseenTurns(turns, subject, thread.provider).length;
    bar.preview = { title: history.handoff.count < collected ? "Handoff summary" : "Context for the next message", text: history.text };
  }
  if (otherRun) bar.busyNote = BUSY_NOTE;
  return bar;
}

/** The thread and composer facts both suggestion kinds depend on. */
export interface SuggestionState {
  promptSuggestions: boolean;
  thread: Pick<Thread, "provider" | "status" | "draft" | "queue" | "quotes" | "screenshots" | "question" | "skipContext" | "delegatedBy">;
  pendingRequest: boolean;
  /** A screenshot preparation, confirmation or completion list is open. */
  busy: boolean;
}

function lastText(turn: Turn): string {
  const item = turn.items.findLast((entry) => entry.kind === "text" && entry.text.trim() !== "");
  return item?.kind === "text" ? item.text : "";
}

function quietComposer(state: SuggestionState, turn: Turn | undefined): turn is Turn {
  const t = state.thread;
  return (
    state.promptSuggestions &&
    !!turn &&
    t.status !== "running" &&
    t.provider === turn.provider &&
    (t.draft ?? "") === "" &&
    !t.queue?.length &&
    !t.quotes?.length &&
    !t.screenshots?.length &&
    !state.pendingRequest &&
    !state.busy &&
    turn.status === "done" &&
    !turn.shell &&
    !turn.inherited
  );
}

/**
 * The follow-up chip's text: the provider's own suggestion, else the keyword rule when Claude's
 * suggestions are supported. Undefined when no chip shows, and "helper" when only the helper
 * model could write one.
 */
export function suggestedFollowUp(state: SuggestionState, turn: Turn | undefined, claudeSuggestions: boolean): string | undefined {
  if (!quietComposer(state, turn)) return undefined;
  if (state.thread.delegatedBy || state.thread.question || state.thread.skipContext || turn.denials?.length) return undefined;
  const reply = lastText(turn);
  if (offersReply(reply)) return undefined;
  if (turn.promptSuggestion) return turn.promptSuggestion;
  if (claudeSuggestions) return keywordFollowUp(reply);
  return "helper";
}

/** The Yes / Not now buttons show for a reply that ends by offering something. */
export function suggestedReplies(state: SuggestionState, turn: Turn | undefined): boolean {
  if (!quietComposer(state, turn)) return false;
  return offersReply(lastText(turn));
}

export function queueTooltip(item: QueueItem, modelLabel: string): string {
  const parts = [providerInfo(item.provider).label, modelLabel, accessLabel(item.access, item.provider).label];
  if (item.effort === "persistent") parts.push("Persistent");
  if (item.quotes?.length) parts.push("Includes quoted feedback");
  return parts.join(" · ");
}

export const HELPER_DELAY_MS = 350;

// Helper answers by turn and provider; the chip asks at most once per reply.
const helperAnswers = new Map<string, Promise<string | undefined>>();

/**
 * The helper model's follow-up for a reply, falling back to the keyword rule when the helper is
 * unavailable, fails or answers something a suggestion may not be.
 */
export function helperFollowUp(turn: Turn, provider: ProviderId, ask: (provider: ProviderId, input: string) => Promise<string>): Promise<string | undefined> {
  const key = `${turn.id}\u0000${provider}`;
  let answer = helperAnswers.get(key);
  if (!answer) {
    const reply = lastText(turn);
    answer = ask(provider, followUpInput(turn.prompt, reply)).then(
      (text) => validSuggestion(text) ?? keywordFollowUp(reply),
      () => keywordFollowUp(reply),
    );
    helperAnswers.set(key, answer);
  }
  return answer;
}

export function forgetHelperFollowUps(): void {
  helperAnswers.clear();
}
