// The agent runtime: turns a prompt typed in a thread into one run, holds prompts that arrive
// while the thread is busy, stops runs and carries the user's answers to them. Event intake
// (intake.ts) and run end (runEnd.ts) complete it; everything goes through the workspace store
// and the native command wrapper, and nothing here knows how it is shown.

import { newId } from "../../shell/workspace/ids";
import { errorText } from "../../shell/native/ipc";
import { native } from "../../shell/native/native";
import type { Control } from "../../shell/native/nativeTypes";
import { loadTranscript, markTranscriptDirty } from "../../shell/workspace/persist";
import { rememberModelEffort, updateProject } from "../../shell/actions/projectActions";
import { adjustEffort } from "../../shell/providers";
import type { QueueItem, ScreenshotAttachment, Thread } from "../../shell/workspace/records";
import { getWorkspace, setWorkspace } from "../../shell/workspace/store";
import { updateTurn } from "../../shell/actions/threadActions";
import { toast, toastError } from "../../shell/toasts";
import { isQuestionRequest, offerApplies, withAllowance } from "./allowances";
import { answersPrompt } from "../prompt/askBlock";
import { isHead, isWorker } from "../prompt/context";
import { generateTitle } from "../helper/helper";
import { publishRequests, receiveExit } from "./intake";
import { isBlank } from "../../lib/json";
import { loadNeighbours, neighbours, neighboursLoaded } from "../neighbours";
import { buildTurnPrompt, expandSkillCommand } from "../prompt/prompt";
import { providerLabel } from "../providers";
import { currentRun, isCurrent, newRunState, putRun, type RunOptions, type RunState } from "./runTable";
import { setRuntimeCalls } from "./runtimeCalls";
import { classifying, offeredWorkerPairs, teamHooks } from "./team";
import { shortTitle } from "../helper/titles";
import { buildTurnRequest } from "../prompt/turnRequest";
import { findProject, findThread, patchThread, shellFolder, threadRoot, threadsWith } from "../../shell/workspace/threadState";
import type { PendingRequest, Quote, SessionMessage, ThreadQuestion, Turn } from "../../shell/workspace/turnRecords";

export { listenAgentEvents } from "./intake";
export { askHelperJson, generateTitle, runLightweightPrompt } from "../helper/helper";
export type { RunOptions, RunState } from "./runTable";

export const FOLDER_MISSING = "This thread’s folder is missing";

export interface SendExtras {
  quotes?: Quote[];
  screenshots?: ScreenshotAttachment[];
  manualCompact?: boolean;
  autoReview?: boolean;
  /** An automatic review: the inbox questions it answers; only their senders may be messaged. */
  reviewMessages?: SessionMessage[];
}

export function threadOptions(thread: Thread): RunOptions {
  return { provider: thread.provider, model: thread.model, effort: thread.effort, access: thread.access, skipContext: thread.skipContext === true };
}

function itemOptions(item: QueueItem): RunOptions {
  return { provider: item.provider, model: item.model, effort: item.effort, access: item.access, skipContext: item.skipContext === true };
}

/** A prompt held back with the thread's options as they are now. */
function queueItem(thread: Thread, text: string, quotes?: Quote[], screenshots?: ScreenshotAttachment[]): QueueItem {
  return {
    id: newId(),
    text,
    ...(quotes && quotes.length > 0 ? { quotes } : {}),
    ...(screenshots && screenshots.length > 0 ? { screenshots } : {}),
    provider: thread.provider,
    model: thread.model,
    effort: thread.effort,
    access: thread.access,
    ...(thread.skipContext ? { skipContext: true } : {}),
  };
}

/** The running totals a resumed session had reached before this turn. */
function sessionFigures(turns: readonly Turn[], provider: Turn["provider"], resume: string | undefined): Pick<RunState, "previousTotal" | "previousCost"> {
  if (resume === undefined) return {};
  for (let i = turns.length - 1; i >= 0; i--) {
    const turn = turns[i];
    if (turn.inherited) continue;
    if (provider === "codex" && turn.sessionId === resume && turn.sessionTotal) return { previousTotal: turn.sessionTotal };
    if (
      provider === "claude" &&
      turn.provider === "claude" &&
      !turn.shell &&
      (turn.sessionId === undefined || turn.sessionId === resume) &&
      turn.sessionCostUsd !== undefined
    ) {
      return { previousCost: turn.sessionCostUsd };
    }
  }
  return {};
}

function reviewRecipients(recipients: string[], reviewed: readonly SessionMessage[] | undefined): string[] {
  if (!reviewed) return recipients;
  const senders = new Set(reviewed.map((message) => message.from));
  return recipients.filter((id) => senders.has(id));
}

/** Starts one run in a thread. Failures become a toast or a failed turn. */
export async function sendTurn(threadId: string, text: string, options: RunOptions, shell = false, extras: SendExtras = {}): Promise<void> {
  // A run started while no thread view has loaded yet (a worker, a review) waits for the skills.
  if (!neighboursLoaded()) await loadNeighbours();
  if (!getWorkspace().turns[threadId]) await loadTranscript(threadId);
  let state = getWorkspace();
  const thread = findThread(threadId, state);
  const turns = state.turns[threadId];
  if (!thread || !turns || currentRun(threadId) || isBlank(text)) return;

  const project = findProject(thread.projectId, state);
  const root = threadRoot(thread, project);
  const cwd = shell ? shellFolder(thread, project) : root;
  if (!project || root === undefined || cwd === undefined) {
    toast(FOLDER_MISSING, "error");
    return;
  }

  const { provider, access } = options;
  const manualCompact = extras.manualCompact === true;
  const autoReview = extras.autoReview === true;
  const effort = adjustEffort(state, provider, options.model, options.effort);
  if (!autoReview && !shell && !isWorker(thread)) rememberModelEffort(project.id, provider, options.model, effort);
  state = getWorkspace();

  const resume = shell ? undefined : thread.sessions?.[provider];
  const runId = newId();
  const sharing = state.settings.shareContext && !options.skipContext;
  const assembled = shell
    ? undefined
    : buildTurnPrompt({
        text,
        runId,
        provider,
        access,
        // An automatic review coordinates as a plain session, over the questions it answers.
        thread: autoReview
          ? { ...thread, skipContext: options.skipContext, headInstructions: undefined, inbox: extras.reviewMessages ?? thread.inbox }
          : { ...thread, skipContext: options.skipContext },
        project,
        turns,
        threads: state.threads,
        shareContext: state.settings.shareContext,
        quotes: extras.quotes,
        manualCompact,
        autoReview,
        workerPairs: isHead(thread) && !autoReview && !manualCompact ? offeredWorkerPairs(state, provider, sharing) : undefined,
      });
  const received = assembled?.receivedMessages ?? [];

  const startedAt = Date.now();
  const turn: Turn = { id: runId, prompt: text, provider, model: options.model, effort, access, startedAt, items: [], status: "running" };
  if (thread.folder) turn.folder = thread.folder;
  if (manualCompact) Object.assign(turn, { manualCompact: true, compaction: "running" });
  if (autoReview) turn.autoReview = true;
  if (received.length > 0) turn.receivedMessages = received;
  if (extras.screenshots && extras.screenshots.length > 0) turn.screenshots = extras.screenshots;
  if (extras.quotes && extras.quotes.length > 0) turn.quotes = extras.quotes;
  if (shell) turn.shell = true;
  if (resume !== undefined) turn.sessionId = resume;
  if (assembled?.handoff) turn.handoff = assembled.handoff;

  const run = newRunState({
    threadId,
    turnId: runId,
    options: { ...options, effort },
    shell,
    buildIds: assembled?.buildIds ?? [],
    recipients: reviewRecipients(assembled?.recipients ?? [], autoReview ? extras.reviewMessages : undefined),
    choices: assembled?.choices ?? [],
    ...(shell ? {} : sessionFigures(turns, provider, resume)),
  });
  putRun(run);

  const patch: Partial<Thread> = { status: "running", updatedAt: startedAt };
  if (!shell) Object.assign(patch, { lastProvider: provider, question: undefined });
  if (autoReview && received.length > 0 && thread.inbox) {
    const reviewed = new Set(received.map((message) => message.id));
    patch.inbox = thread.inbox.map((message) => (reviewed.has(message.id) ? { ...message, autoReviewed: true } : message));
  }
  // Decided on the turns before this one: the first prompt names the thread.
  if (!thread.titleSet && (turns.length === 0 || (!shell && turns.every((earlier) => earlier.shell)))) {
    patch.title = shortTitle(shell ? `! ${text}` : text);
  }
  setWorkspace({
    turns: { ...state.turns, [threadId]: [...turns, turn] },
    threads: threadsWith(state.threads, threadId, patch),
  });
  void markTranscriptDirty(threadId);

  const tools = state.tools.find((tool) => tool.name === "claude");
  const request = buildTurnRequest({
    threadId,
    runId,
    provider,
    shell,
    cwd,
    root,
    folder: thread.folder,
    inWorktree: !!thread.worktree,
    browser: assembled?.browser ?? false,
    manualCompact,
    worker: isWorker(thread),
    screenshots: extras.screenshots,
    prompt: assembled?.prompt ?? text,
    model: options.model,
    effort,
    access,
    resume,
    settings: state.settings,
    claudeSuggests: tools?.promptSuggestions === true,
    agyModels: state.agyModels,
  });
  const sent = native.agentSend(request);
  if (!shell) void generateTitle(threadId);
  try {
    await sent;
  } catch (failure) {
    receiveExit({ threadId, runId, code: 1, stderr: errorText(failure) });
  }
}

/** The composer's send: queued behind a running turn, else sent now. */
export async function queueOrSend(threadId: string, text: string, quotes?: Quote[], screenshots?: ScreenshotAttachment[]): Promise<void> {
  const thread = findThread(threadId);
  if (!thread) return;
  if (thread.status === "running") {
    const item = queueItem(thread, text, quotes, screenshots);
    patchThread(threadId, { queue: [...(thread.queue ?? []), item], draft: undefined, skipContext: false });
    teamHooks().offerQueued(threadId, item);
    return;
  }
  await sendTurn(threadId, text, threadOptions(thread), false, { quotes, screenshots });
}

export async function startNextQueued(threadId: string): Promise<void> {
  const thread = findThread(threadId);
  const item = thread?.queue?.[0];
  if (!thread || !item || thread.question || currentRun(threadId)) return;
  if (classifying.has(item.id)) return;
  const rest = thread.queue!.slice(1);
  patchThread(threadId, { queue: rest.length > 0 ? rest : undefined, queuePaused: undefined });
  await sendTurn(threadId, item.text, itemOptions(item), false, { quotes: item.quotes, screenshots: item.screenshots });
}

export function removeQueued(threadId: string, itemId: string): void {
  const thread = findThread(threadId);
  if (!thread?.queue?.some((item) => item.id === itemId)) return;
  const rest = thread.queue.filter((item) => item.id !== itemId);
  patchThread(threadId, rest.length > 0 ? { queue: rest } : { queue: undefined, queuePaused: undefined });
}

export function editQueued(threadId: string, itemId: string, text: string): boolean {
  const thread = findThread(threadId);
  const trimmed = text.trim();
  if (!thread?.queue?.some((item) => item.id === itemId) || trimmed === "") return false;
  patchThread(threadId, { queue: thread.queue.map((item) => (item.id === itemId ? { ...item, text: trimmed } : item)) });
  return true;
}

export function moveQueued(threadId: string, itemId: string, delta: number): void {
  const queue = findThread(threadId)?.queue;
  const from = queue?.findIndex((item) => item.id === itemId) ?? -1;
  const to = from + delta;
  if (!queue || from < 0 || delta === 0 || to < 0 || to >= queue.length) return;
  const next = queue.slice();
  [next[from], next[to]] = [next[to], next[from]];
  patchThread(threadId, { queue: next });
}

/** Asks the native side to stop this run; true when it was found or has ended meanwhile. */
export async function stopRun(threadId: string, run: RunState): Promise<boolean> {
  run.stopping = true;
  let found: boolean;
  try {
    found = await native.agentStop(threadId, run.turnId);
  } catch (failure) {
    if (!isCurrent(run)) return true;
    toastError("Couldn’t stop this run", failure);
    run.stopping = false;
    run.sendNext = undefined;
    return false;
  }
  if (found || !isCurrent(run)) return true;
  toast("This run is no longer active. Try again.", "error");
  run.stopping = false;
  run.sendNext = undefined;
  return false;
}

/** Esc, the stop button and the stop command: a prompt waiting to follow goes back to the queue. */
export async function stopThread(threadId: string): Promise<void> {
  const run = currentRun(threadId);
  if (!run) return;
  const waiting = run.sendNext;
  if (waiting) {
    run.sendNext = undefined;
    const thread = findThread(threadId);
    if (thread) patchThread(threadId, { queue: [waiting, ...(thread.queue ?? [])], queuePaused: true });
  }
  if (!run.stopping) await stopRun(threadId, run);
}

/** The composer's interrupt: stops the turn and sends the text once its exit has arrived. */
export async function stopAndSend(threadId: string, turnId: string, text: string, quotes?: Quote[], screenshots?: ScreenshotAttachment[]): Promise<boolean> {
  const run = currentRun(threadId);
  const thread = findThread(threadId);
  if (!run || !thread || run.turnId !== turnId || run.shell || run.stopping || isBlank(text)) return false;
  run.sendNext = queueItem(thread, text, quotes, screenshots);
  return stopRun(threadId, run);
}

type Answers = Record<string, readonly string[]>;

function answersEveryQuestion(request: PendingRequest, answers: Answers): boolean {
  return (request.questions ?? []).every((question) => (answers[question.id] ?? []).some((answer) => !isBlank(answer)));
}

/** An ask-block question is answered with a new turn on the provider that asked. */
async function answerAskedQuestion(thread: Thread, question: ThreadQuestion, answers: Answers): Promise<boolean> {
  const threadId = thread.id;
  if (Object.keys(answers).length === 0) {
    patchThread(threadId, { question: undefined });
    if (isWorker(thread)) teamHooks().reportToParent(threadId, "cancelled");
    return true;
  }
  await loadTranscript(threadId);
  if (findThread(threadId)?.question !== question) return false;
  const asking = getWorkspace().turns[threadId]?.find((turn) => turn.id === question.runId && turn.provider === question.provider);
  const prompt = answersPrompt(question.questions, answers);
  if (!asking || prompt === undefined) return false;
  const current = findThread(threadId) ?? thread;
  await sendTurn(threadId, prompt, {
    provider: asking.provider,
    model: asking.model,
    effort: asking.effort || current.effort,
    access: current.access,
    skipContext: current.skipContext === true,
  });
  return findThread(threadId)?.question === undefined;
}

function denialOf(request: PendingRequest): string {
  if (isQuestionRequest(request)) return "User input";
  return request.tool ?? "Codex request";
}

/**
 * Carries a steer, an approval or answers to the running turn (or answers an ask-block
 * question with a new turn). True when the reply went through.
 */
export async function answerControl(threadId: string, control: Control, runId?: string, remember = false): Promise<boolean> {
  const thread = findThread(threadId);
  if (!thread) return false;
  const question = thread.question;
  if (control.type === "answers" && question && question.runId === runId && question.id === control.id && !currentRun(threadId)) {
    return answerAskedQuestion(thread, question, control.answers);
  }

  const run = currentRun(threadId);
  if (!run || run.stopping || (runId && run.turnId !== runId)) return false;
  let request: PendingRequest | undefined;
  if (control.type !== "steer") {
    request = run.requests.find((entry) => entry.id === control.id);
    if (!request || isQuestionRequest(request) !== (control.type === "answers")) return false;
    if (control.type === "answers" && Object.keys(control.answers).length > 0 && !answersEveryQuestion(request, control.answers)) return false;
  }

  const sent: Control = control.type === "steer" ? { type: "steer", text: expandSkillCommand(control.text, neighbours.electricalSkills()) } : control;
  try {
    await native.agentControl(threadId, run.turnId, sent);
  } catch (failure) {
    toast(`${providerLabel(run.options.provider)} didn’t receive your reply: ${errorText(failure)}`, "error");
    return false;
  }

  if (remember && control.type === "approval" && control.allow && request && offerApplies(request, run.options)) {
    const now = findThread(threadId);
    const project = findProject(now?.projectId);
    if (now && project) {
      updateProject(project.id, { allowances: withAllowance(project.allowances, request, now.folder, Date.now()) });
      toast(`Remembered for ${project.name}`, "success");
    }
  }
  if (!isCurrent(run)) return true;

  if (control.type === "steer") {
    updateTurn(threadId, run.turnId, (turn) => ({ ...turn, items: [...turn.items, { kind: "steer", id: newId(), text: control.text }] }));
    void generateTitle(threadId);
    return true;
  }
  run.requests = run.requests.filter((entry) => entry.id !== control.id);
  run.replaying.delete(control.id);
  publishRequests(run);
  const refused = control.type === "approval" ? !control.allow : Object.keys(control.answers).length === 0;
  if (refused && request) {
    const denial = denialOf(request);
    updateTurn(threadId, run.turnId, (turn) => (turn.denials?.includes(denial) ? turn : { ...turn, denials: [...(turn.denials ?? []), denial] }));
  }
  return true;
}

/** The composer's shell mode: a local command as a turn of its own. */
export async function runShellCommand(threadId: string, command: string): Promise<void> {
  const thread = findThread(threadId);
  if (!thread || thread.status === "running") return;
  await sendTurn(threadId, command, threadOptions(thread), true);
}

/** The session can be compacted now. */
export function canCompact(thread: Thread, slashCommands: readonly string[] | undefined): boolean {
  if (!thread.sessions?.[thread.provider] || thread.status !== "idle" || thread.question || isWorker(thread)) return false;
  return thread.provider === "codex" || (thread.provider === "claude" && (slashCommands ?? []).includes("compact"));
}

export async function compactThread(threadId: string): Promise<void> {
  const thread = findThread(threadId);
  if (!thread) return;
  await sendTurn(threadId, "/compact", { ...threadOptions(thread), skipContext: true }, false, { manualCompact: true });
}

// Run end and event intake call back through these rather than importing the runtime.
setRuntimeCalls({ sendTurn, startNextQueued, answerControl });
