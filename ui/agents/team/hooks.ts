// Heads, workers and session messages plugged into the runtime (`setTeamHooks`): acting on the
// block that ends a reply (notes into inboxes, workers started in the background), a worker's
// report to its parent, queued prompts moved to background workers, and the automatic review
// of questions waiting in an idle thread's inbox.

import { newId } from "../../shell/workspace/ids";
import { loadTranscript, markTranscriptDirty } from "../../shell/workspace/persist";
import { modelList, providerInfo } from "../../shell/providers";
import type { Thread } from "../../shell/workspace/records";
import { getWorkspace, setWorkspace, useWorkspace } from "../../shell/workspace/store";
import { deleteThread, newThread } from "../../shell/actions/threadActions";
import { toast } from "../../shell/toasts";
import { isHead, isWorker } from "../prompt/context";
import { askHelperJson } from "../helper/helper";
import { changedFiles } from "../prompt/history";
import { windowFocused } from "../run/notify";
import { currentRun } from "../run/runTable";
import { queueOrSend, sendTurn, startNextQueued, threadOptions } from "../run/runtime";
import { visibleSessions } from "../prompt/sessions";
import { superbuildsForFolder } from "../../shell/superbuild/superbuild";
import { classifying, offeredWorkerPairs, setTeamHooks, type TurnEnd } from "../run/team";
import { findThread, isActiveThread, threadsWith } from "../../shell/workspace/threadState";
import { shortTitle } from "../helper/titles";
import type { QueueItem } from "../../shell/workspace/records";
import type { SessionMessage, Turn, WorkerReport } from "../../shell/workspace/turnRecords";
import {
  blockSummary,
  chooseWorkerModel,
  finalBlockContent,
  INBOX_LIMIT,
  INVALID_BLOCK,
  lowerAccess,
  mentionsBlock,
  NOTHING_DONE,
  parseBlock,
  withSummary,
  type Assignment,
  type BlockEntry,
  type Note,
  type StartedWorker,
} from "./block";
import { messagesNeedingAttention, REVIEW_PROMPT, workerOutcome } from "./inbox";
import { classifyAnswer, classifyInstruction, MAX_QUEUE_WORKERS, PROMPT_LIMIT } from "./queue";

function modelLabel(provider: Thread["provider"], model: string): string {
  if (model === "") return "CLI default";
  return modelList(getWorkspace(), provider).find((entry) => entry.id === model)?.label ?? model;
}

/** Notes checked against the recipients: undefined rejects the whole block. */
function checkNotes(thread: Thread, end: TurnEnd, notes: readonly Note[]): Thread[] | undefined {
  const state = getWorkspace();
  const sharing = state.settings.shareContext && !end.run.options.skipContext;
  const visible = visibleSessions(thread, state.threads);
  const seen = new Set<string>();
  const recipients: Thread[] = [];
  for (const note of notes) {
    const recipient = visible.find((other) => other.id === note.to);
    if (!recipient || !sharing || !end.run.recipients.includes(note.to) || seen.has(note.to)) return undefined;
    if ((recipient.inbox?.length ?? 0) >= INBOX_LIMIT) return undefined;
    seen.add(note.to);
    recipients.push(recipient);
  }
  return recipients;
}

function deliverNotes(thread: Thread, end: TurnEnd, notes: readonly Note[], recipients: readonly Thread[]): SessionMessage[] {
  const sentAt = Date.now();
  const messages = notes.map((note, i): SessionMessage => {
    const message: SessionMessage = {
      id: newId(),
      from: thread.id,
      fromTitle: thread.title,
      to: recipients[i].id,
      toTitle: recipients[i].title,
      text: note.message.trim(),
      sentAt,
    };
    if (end.turn.autoReview) message.autoReviewed = true;
    return message;
  });
  if (messages.length === 0) return messages;
  const byRecipient = new Map(messages.map((message) => [message.to, message]));
  setWorkspace({
    threads: getWorkspace().threads.map((other) => {
      const message = byRecipient.get(other.id);
      return message ? { ...other, inbox: [...(other.inbox ?? []), message], unread: true, updatedAt: sentAt } : other;
    }),
  });
  return messages;
}

function startWorkers(thread: Thread, end: TurnEnd, assignments: readonly Assignment[]): StartedWorker[] {
  const state = getWorkspace();
  const options = end.run.options;
  const sharing = state.settings.shareContext && !options.skipContext;
  const offeredNow = offeredWorkerPairs(state, options.provider, sharing);
  const started: StartedWorker[] = [];
  for (const entry of assignments) {
    const choice = chooseWorkerModel(entry, options, end.run.choices, offeredNow, getWorkspace());
    // The parent may have been lowered during its reply: its workers never get more than it has now.
    const parentAccess = findThread(thread.id)?.access ?? options.access;
    const title = entry.title.trim();
    const worker = newThread(
      thread.projectId,
      {
        folder: thread.folder,
        ...(thread.worktree ? { worktree: thread.worktree } : {}),
        provider: choice.provider,
        model: choice.model,
        effort: choice.effort,
        access: lowerAccess(options.access, parentAccess),
        title,
        titleSet: true,
        delegatedBy: thread.id,
        workerReason: choice.reason,
      },
      true,
    );
    if (!worker) continue;
    started.push({ title, providerLabel: providerInfo(choice.provider).label, modelLabel: modelLabel(choice.provider, choice.model) });
    // Sent once the parent's run end has been stored.
    queueMicrotask(() => void queueOrSend(worker.id, entry.prompt));
  }
  return started;
}

/** Acts on the block that ends a finished turn; answers the turn with the block summarised. */
export function processTurnEnd(end: TurnEnd): Turn {
  const { run, turn } = end;
  if (run.shell || !mentionsBlock(turn, run.turnId)) return turn;
  const thread = findThread(end.threadId);
  if (!thread) return turn;
  const review = turn.autoReview === true;
  const head = isHead(thread);
  if (!((head && !review) || run.recipients.length > 0)) return turn;

  let entries: BlockEntry[] | undefined = [];
  if (!end.attention) {
    const content = finalBlockContent(turn, run.turnId);
    entries = content === undefined ? undefined : parseBlock(content);
  }
  const assignments = (entries ?? []).filter((entry): entry is Assignment => entry.kind === "assignment");
  const notes = (entries ?? []).filter((entry): entry is Note => entry.kind === "note");
  // Only a head delegates, and never from an automatic review.
  const recipients = entries && (assignments.length === 0 || (head && !review)) ? checkNotes(thread, end, notes) : undefined;
  if (!recipients) {
    toast(INVALID_BLOCK, "error");
    return withSummary(turn, run.turnId, NOTHING_DONE);
  }
  const sent = deliverNotes(thread, end, notes, recipients);
  const workers = startWorkers(thread, end, assignments);
  const summarised = withSummary(turn, run.turnId, blockSummary(workers, sent.length));
  return sent.length > 0 ? { ...summarised, sentMessages: sent } : summarised;
}

function detach(workerId: string): void {
  const state = getWorkspace();
  setWorkspace({ threads: threadsWith(state.threads, workerId, { delegatedBy: undefined, queueWorker: undefined }) });
}

function keepsWork(thread: Thread): boolean {
  return !!thread.draft?.trim() || (thread.quotes?.length ?? 0) > 0 || (thread.screenshots?.length ?? 0) > 0 || (thread.queue?.length ?? 0) > 0;
}

/** Reports a worker's last run to its parent's latest turn. */
export async function reportToParent(workerId: string, cancelled?: "cancelled"): Promise<void> {
  const worker = findThread(workerId);
  if (!worker?.delegatedBy) return;
  const parentId = worker.delegatedBy;
  const parent = findThread(parentId);
  if (!parent || parent.projectId !== worker.projectId) {
    detach(workerId);
    return;
  }
  const workerTurns = getWorkspace().turns[workerId] ?? [];
  const last = workerTurns.findLast((turn) => !turn.shell);
  const { result, outcome } = workerOutcome(last, cancelled === "cancelled");

  if (!getWorkspace().turns[parentId]) await loadTranscript(parentId);
  const now = findThread(workerId);
  if (!now || now.delegatedBy !== parentId || now.status === "running" || currentRun(workerId)) return;
  const state = getWorkspace();
  const parentTurns = state.turns[parentId];
  if (!parentTurns) {
    detach(workerId);
    return;
  }
  const index = parentTurns.findLastIndex((turn) => !turn.shell);
  if (index < 0) {
    if (now.queueWorker) detach(workerId);
    return;
  }
  const first = workerTurns.find((turn) => !turn.shell && !turn.inherited);
  const report: WorkerReport = {
    task: first?.prompt || now.title,
    result,
    title: now.title,
    outcome,
    provider: last?.provider ?? now.provider,
    model: last?.model ?? now.model,
  };
  if (!now.queueWorker) report.workerId = workerId;
  const reason = now.workerReason;
  if (reason) report.workerReason = reason;

  let target = { ...parentTurns[index], workerReports: [...(parentTurns[index].workerReports ?? []), report] };
  const sameCheckout = (now.folder ?? "") === (parent.folder ?? "") && (now.worktree?.path ?? "") === (parent.worktree?.path ?? "");
  const changed = workerTurns.some((turn) => turn.status === "done" && !turn.shell && !turn.inherited && changedFiles(turn).length > 0);
  if (outcome === "finished" && sameCheckout && changed && !target.reviewBuildId) {
    const project = state.projects.find((entry) => entry.id === parent.projectId);
    const build = superbuildsForFolder(project?.superbuilds ?? [], parent.folder)[0];
    if (build) target = { ...target, reviewBuildId: build.id };
  }
  const list = parentTurns.slice();
  list[index] = target;
  const unread = !(isActiveThread(parentId, state) && windowFocused());
  setWorkspace({
    turns: { ...state.turns, [parentId]: list },
    threads: threadsWith(state.threads, parentId, { updatedAt: Date.now(), ...(unread ? { unread: true } : {}) }),
  });
  void markTranscriptDirty(parentId, true);

  if (now.queueWorker) {
    if (keepsWork(now)) detach(workerId);
    else deleteThread(workerId);
  }
}

/** Workers of a thread that are running or waiting with a question. */
export function activeWorkers(threadId: string, threads: readonly Thread[] = getWorkspace().threads): Thread[] {
  return threads.filter((other) => other.delegatedBy === threadId && (other.status === "running" || !!other.question));
}

function mayClassify(thread: Thread, item: QueueItem): boolean {
  const run = currentRun(thread.id);
  const turns = getWorkspace().turns[thread.id];
  const running = turns?.at(-1);
  return (
    !isWorker(thread) &&
    !thread.queuePaused &&
    !!run &&
    !run.shell &&
    !run.stopping &&
    running?.id === run.turnId &&
    !item.skipContext &&
    (item.quotes?.length ?? 0) === 0 &&
    !item.text.startsWith("/") &&
    item.text.length <= PROMPT_LIMIT &&
    running.prompt.length <= PROMPT_LIMIT &&
    activeWorkers(thread.id).length < MAX_QUEUE_WORKERS
  );
}

/** Offers a queued prompt to the helper; independent work moves to a background worker. */
export async function offerQueued(threadId: string, item: QueueItem): Promise<void> {
  const thread = findThread(threadId);
  if (!thread || !mayClassify(thread, item)) return;
  const state = getWorkspace();
  const turns = state.turns[threadId] ?? [];
  const running = turns.at(-1)!;
  const steers = running.items.filter((entry) => entry.kind === "steer");
  const helper = state.settings.helper;
  const models = modelList(state, item.provider).filter((model) => model.id !== "" && model.family !== "Custom");
  const data = {
    previous: turns.slice(0, -1).filter((turn) => !turn.shell).slice(-2).map((turn) => turn.prompt.slice(0, 1200)),
    current: running.prompt,
    steering: steers.slice(-3).map((entry) => (entry.kind === "steer" ? entry.text.slice(0, 1200) : "")),
    workers: activeWorkers(threadId).map((worker) => worker.title),
    earlier: (thread.queue ?? []).filter((queued) => queued.id !== item.id).slice(-5).map((queued) => queued.text.slice(0, 1200)),
    workerModels: models.map((model) => model.id),
    queued: item.text,
    screenshots: item.screenshots?.length ?? 0,
  };
  classifying.add(item.id);
  let decision: ReturnType<typeof classifyAnswer> = undefined;
  try {
    const answer = await Promise.race([
      askHelperJson(classifyInstruction(models.length > 0), data),
      new Promise<undefined>((resolve) => setTimeout(() => resolve(undefined), 10_000)),
    ]);
    decision = classifyAnswer(answer, data.workerModels);
  } catch {
    decision = undefined;
  }
  try {
    if (!decision) return;
    const after = getWorkspace();
    const parent = findThread(threadId, after);
    const run = currentRun(threadId);
    const latest = after.turns[threadId]?.at(-1);
    const project = after.projects.find((entry) => entry.id === parent?.projectId);
    if (
      !parent ||
      !parent.queue?.some((queued) => queued.id === item.id) ||
      parent.queuePaused ||
      parent.question ||
      run?.stopping ||
      latest?.id !== running.id ||
      latest.items.filter((entry) => entry.kind === "steer").length !== steers.length ||
      after.settings.helper !== helper ||
      !project ||
      activeWorkers(threadId, after.threads).length >= MAX_QUEUE_WORKERS
    ) {
      return;
    }
    const choice = chooseWorkerModel(
      { complexity: decision.complexity, ...(decision.model ? { model: decision.model, reason: decision.reason } : {}) },
      { provider: item.provider, model: item.model, effort: item.effort },
      models.map((model) => ({ provider: item.provider, model: model.id })),
      models.map((model) => ({ provider: item.provider, model: model.id })),
      after,
    );
    const worker = newThread(
      parent.projectId,
      {
        folder: parent.folder,
        ...(parent.worktree ? { worktree: parent.worktree } : {}),
        provider: choice.provider,
        model: choice.model,
        effort: choice.effort,
        access: item.access,
        skipContext: item.skipContext,
        title: shortTitle(item.text),
        titleSet: true,
        delegatedBy: parent.id,
        queueWorker: true,
        workerReason: choice.reason,
      },
      true,
    );
    if (!worker) return;
    const rest = (findThread(threadId)?.queue ?? []).filter((queued) => queued.id !== item.id);
    setWorkspace({ threads: threadsWith(getWorkspace().threads, threadId, { queue: rest.length > 0 ? rest : undefined }) });
    void sendTurn(worker.id, item.text, threadOptions(findThread(worker.id)!), false, { quotes: item.quotes, screenshots: item.screenshots });
  } finally {
    classifying.delete(item.id);
    const parent = findThread(threadId);
    if (parent && parent.status !== "running" && !currentRun(threadId) && !parent.queuePaused) void startNextQueued(threadId);
  }
}

const REVIEW_DELAY_MS = 3_000;

function reviewable(thread: Thread, threads: readonly Thread[]): Set<string> | undefined {
  const state = getWorkspace();
  const bin = providerInfo(thread.provider).bin;
  const toolMissing = state.tools.length > 0 && !state.tools.some((tool) => tool.name === bin && !!tool.path);
  if (
    !thread.autoReviewInbox ||
    toolMissing ||
    thread.status === "running" ||
    isWorker(thread) ||
    thread.skipContext ||
    !state.settings.shareContext ||
    thread.question ||
    (state.requests[thread.id]?.length ?? 0) > 0 ||
    (thread.queue?.length ?? 0) > 0 ||
    !!thread.draft?.trim() ||
    (thread.quotes?.length ?? 0) > 0 ||
    (thread.screenshots?.length ?? 0) > 0 ||
    currentRun(thread.id)
  ) {
    return undefined;
  }
  const visible = new Set(visibleSessions(thread, threads).map((other) => other.id));
  return messagesNeedingAttention(thread, visible).length > 0 ? visible : undefined;
}

async function autoReview(threadId: string): Promise<void> {
  await loadTranscript(threadId);
  const state = getWorkspace();
  const thread = findThread(threadId, state);
  if (!thread || !state.turns[threadId]) return;
  const visible = reviewable(thread, state.threads);
  if (!visible) return;
  const messages = messagesNeedingAttention(thread, visible);
  await sendTurn(threadId, REVIEW_PROMPT, { ...threadOptions(thread), access: "plan" }, false, { autoReview: true, reviewMessages: messages });
}

/** Watches every thread for questions to review while it is idle; answers the release. */
export function watchAutoReview(): () => void {
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  const evaluate = () => {
    const state = getWorkspace();
    for (const thread of state.threads) {
      if (timers.has(thread.id) || !reviewable(thread, state.threads)) continue;
      timers.set(
        thread.id,
        setTimeout(() => {
          timers.delete(thread.id);
          void autoReview(thread.id);
        }, REVIEW_DELAY_MS),
      );
    }
  };
  const release = useWorkspace.subscribe((state, previous) => {
    if (state.threads !== previous.threads || state.requests !== previous.requests || state.settings.shareContext !== previous.settings.shareContext) {
      evaluate();
    }
  });
  evaluate();
  return () => {
    release();
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  };
}

/** Plugs heads, workers and session messages into the runtime; answers the release. */
export function installTeamHooks(): () => void {
  setTeamHooks({
    processTurnEnd,
    reportToParent: (workerId, outcome) => void reportToParent(workerId, outcome),
    offerQueued: (threadId, item) => void offerQueued(threadId, item),
    watchAutoReview,
  });
  return () => setTeamHooks(undefined);
}
