// Run end: the `agent://exit` of a run (or a send that failed) closes its turn, decides whether
// the turn needs the user, updates the thread and starts what follows: a stop-and-send prompt,
// the next queued prompt, or nothing but a notification.

import { markTranscriptDirty } from "../../shell/workspace/persist";
import type { Thread } from "../../shell/workspace/records";
import { openThread } from "../../shell/actions/threadActions";
import { getWorkspace, setWorkspace } from "../../shell/workspace/store";
import { readAskBlock } from "../prompt/askBlock";
import { finishTurn, type RunExit } from "../fold/fold";
import { changedFiles } from "../prompt/history";
import { isBlank } from "../../lib/json";
import { neighbours } from "../neighbours";
import { notifySystem, windowFocused } from "./notify";
import { currentRun, removeRun, type RunState } from "./runTable";
import { runtimeCalls } from "./runtimeCalls";
import { buildProjectId, finishBuildRun, isBuildThread } from "../../shell/superbuild/superbuildRun";
import { takeSuperbuildMarkers } from "../../shell/superbuild/superbuild";
import { classifying, teamHooks } from "./team";
import { findThread, isActiveThread, refreshShownRepository, threadsWith } from "../../shell/workspace/threadState";
import type { ThreadQuestion, Turn } from "../../shell/workspace/turnRecords";
import { refreshAgyUsage } from "../models/usageRefresh";

const LOST_SESSION = /no conversation found|no rollout found|unknown thread|\b(?:session|thread|conversation)\b[\s\S]*not found/i;
const REPORT_LIMIT = 2_000;

/** The `agent://exit` payload of a run, or the exit a failed send stands for. */
export interface AgentExit {
  threadId: string;
  runId: string;
  code: number | null;
  stderr: string;
}

/** A provider's way of saying that the session to resume no longer exists. */
export function isLostSession(error: string): boolean {
  return LOST_SESSION.test(error);
}

export interface ClosedTurn {
  turn: Turn;
  /** The question a trailing ask block asks. */
  question?: ThreadQuestion;
  /** The turn is not "done", has denials or asked a question. */
  attention: boolean;
  /** The provider no longer knows the session the turn resumed. */
  lostSession: boolean;
}

/** Closes a run's turn: its end state, the Superbuild offer, the ask block and the review. */
export function closeRunTurn(run: RunState, turn: Turn, exit: RunExit, now: number = Date.now()): ClosedTurn {
  let closed = finishTurn(run, turn, exit, now);

  let marked: number | undefined;
  let hadMarkers = false;
  const last = closed.items.length - 1;
  if (run.buildIds.length > 0 && last >= 0 && closed.items[last].kind === "text") {
    const item = closed.items[last] as { kind: "text"; id: string; text: string };
    const markers = takeSuperbuildMarkers(item.text, run.turnId, run.buildIds.length);
    hadMarkers = markers.count > 0;
    marked = markers.number;
    if (hadMarkers) {
      const items = closed.items.slice();
      items[last] = { ...item, text: markers.text };
      closed = { ...closed, items };
    }
  }

  const lostSession = closed.status === "error" && isLostSession(closed.error ?? "");

  let question: ThreadQuestion | undefined;
  if (!run.sendNext && (closed.denials?.length ?? 0) === 0) {
    const asked = readAskBlock(closed);
    if (asked) {
      question = asked.question;
      closed = asked.turn;
    }
  }

  const attention = closed.status !== "done" || (closed.denials?.length ?? 0) > 0 || question !== undefined;
  if (!attention && run.buildIds.length > 0) {
    const reviewed = hadMarkers ? (marked !== undefined ? run.buildIds[marked - 1] : undefined) : changedFiles(closed).length > 0 ? run.buildIds[0] : undefined;
    if (reviewed !== undefined) closed = { ...closed, reviewBuildId: reviewed };
  }
  return { turn: closed, question, attention, lostSession };
}

function lastReply(turn: Turn): string | undefined {
  for (let i = turn.items.length - 1; i >= 0; i--) {
    const item = turn.items[i];
    if (item.kind === "text" && !isBlank(item.text)) return item.text;
  }
  return undefined;
}

function notice(closed: ClosedTurn): string {
  if (closed.turn.status === "error") return "Stopped with an error";
  if (closed.question) return "Waiting for your answer";
  if (closed.attention) return "Needs your attention";
  return "Finished";
}

/** Handles the end of a run; event intake has folded the lines still buffered (`receiveExit`). */
export function finishRun(exit: AgentExit): void {
  const { threadId, runId } = exit;
  if (isBuildThread(threadId)) {
    finishBuildRun(buildProjectId(threadId), runId, exit);
    return;
  }
  neighbours.releaseSharedTab(runId);
  const run = currentRun(threadId);
  if (!run || run.turnId !== runId) return;
  removeRun(run);

  const state = getWorkspace();
  const requests = { ...state.requests };
  delete requests[threadId];
  const thread = findThread(threadId, state);
  const turns = state.turns[threadId];
  const index = turns ? turns.findLastIndex((turn) => turn.id === runId) : -1;
  if (!thread || !turns || index < 0) {
    setWorkspace({ requests });
    return;
  }

  const closed = closeRunTurn(run, turns[index], exit);
  const turn = teamHooks().processTurnEnd({ threadId, run, turn: closed.turn, attention: closed.attention });
  const sendNext = run.sendNext;
  const queue = thread.queue ?? [];
  const followUp =
    sendNext !== undefined || (queue.length > 0 && !thread.queuePaused && !closed.attention && !classifying.has(queue[0].id));
  const focused = windowFocused();
  const patch: Partial<Thread> = {
    status: followUp ? "running" : turn.status === "error" ? "error" : "idle",
    updatedAt: turn.endedAt ?? Date.now(),
  };
  const included = new Set((turn.receivedMessages ?? []).map((message) => message.id));
  if (!closed.attention && included.size > 0 && thread.inbox) patch.inbox = thread.inbox.filter((message) => !included.has(message.id));
  if (!followUp && (!isActiveThread(threadId, state) || !focused)) patch.unread = true;
  if (!run.shell) patch.question = closed.question;
  if (thread.delegatedBy) patch.report = closed.attention ? undefined : lastReply(turn)?.slice(0, REPORT_LIMIT);
  if (closed.lostSession) {
    const sessions = { ...thread.sessions };
    delete sessions[turn.provider];
    patch.sessions = sessions;
  }
  if (closed.attention && queue.length > 0 && (!sendNext || (turn.denials?.length ?? 0) > 0)) patch.queuePaused = true;

  // Acting on the turn's block may have changed other threads (inboxes, new workers).
  const fresh = getWorkspace();
  const list = (fresh.turns[threadId] ?? turns).slice();
  list[index] = turn;
  setWorkspace({ requests, turns: { ...fresh.turns, [threadId]: list }, threads: threadsWith(fresh.threads, threadId, patch) });

  if (thread.delegatedBy && !followUp && !closed.question) {
    if (isActiveThread(threadId) && findThread(thread.delegatedBy)) openThread(thread.delegatedBy);
    if (!run.shell) teamHooks().reportToParent(threadId);
  }

  void markTranscriptDirty(threadId, true);
  refreshShownRepository(threadId);

  if (sendNext) {
    void followWith(threadId, () =>
      runtimeCalls().sendTurn(threadId, sendNext.text, optionsOf(sendNext), false, { quotes: sendNext.quotes, screenshots: sendNext.screenshots }),
    );
  } else if (followUp) {
    void followWith(threadId, () => runtimeCalls().startNextQueued(threadId));
  } else {
    if (turn.provider === "antigravity" && !run.shell) void refreshAgyUsage();
    if (!focused && state.settings.notifications && turn.status !== "stopped") notifySystem(thread.title, notice(closed));
  }
}

function optionsOf(item: { provider: Turn["provider"]; model: string; effort: string; access: Turn["access"]; skipContext?: boolean }) {
  return { provider: item.provider, model: item.model, effort: item.effort, access: item.access, skipContext: item.skipContext === true };
}

/**
 * Starts the follow-up the thread was marked running for. A follow-up that does not start (its
 * folder went missing, its text was blank) must not leave the thread shown as running.
 */
async function followWith(threadId: string, start: () => Promise<void>): Promise<void> {
  try {
    await start();
  } finally {
    const thread = findThread(threadId);
    if (thread?.status === "running" && !currentRun(threadId)) {
      setWorkspace({ threads: threadsWith(getWorkspace().threads, threadId, { status: "idle" }) });
    }
  }
}
