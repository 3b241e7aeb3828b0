// Event intake: `agent://line` payloads are buffered and folded in batches, so a streaming run
// changes each thread's turn once per batch rather than once per line. A batch goes after 16 ms,
// at 128 lines, or at once when a line asks for (or withdraws) the user's input, so a card never
// waits behind the timer. `agent://exit` folds what is buffered before the run is closed.

import { subscribe, type Release } from "../../shell/native/events";
import { learnClaudeVersions } from "../../shell/workspace/localKeys";
import { markTranscriptDirty } from "../../shell/workspace/persist";
import type { ModelOption, ProviderId, Thread } from "../../shell/workspace/records";
import { getWorkspace, setWorkspace, type WorkspaceState } from "../../shell/workspace/store";
import { rememberedAllowance } from "./allowances";
import { foldLines } from "../fold/fold";
import { neighbours } from "../neighbours";
import { notifySystem, windowFocused } from "./notify";
import { providerLabel } from "../providers";
import { currentRun, isCurrent, type RunState } from "./runTable";
import { finishRun, type AgentExit } from "./runEnd";
import { runtimeCalls } from "./runtimeCalls";
import { appendBuildOutput, buildProjectId, isBuildThread } from "../../shell/superbuild/superbuildRun";
import { teamHooks } from "./team";
import { findProject, findThread, gitPanelShown, isActiveThread, refreshShownRepository, threadRoot, threadsWith } from "../../shell/workspace/threadState";
import type { ClaudeModelEntry, PendingRequest, Turn } from "../../shell/workspace/turnRecords";
import { mergeUsage } from "../models/usageRefresh";

export const FLUSH_DELAY_MS = 16;
export const FLUSH_LINES = 128;
export const GIT_REFRESH_DELAY_MS = 350;

// Lines that carry a request card or its withdrawal are folded at once.
const URGENT = ["control_request", "control_cancel_request", "requestApproval", "requestUserInput", "serverRequest/resolved"];

export interface AgentLine {
  threadId: string;
  runId: string;
  line: string;
}

let buffer: AgentLine[] = [];
let timer: ReturnType<typeof setTimeout> | undefined;
const gitTimers = new Map<string, ReturnType<typeof setTimeout>>();

export function receiveLine(payload: AgentLine): void {
  buffer.push(payload);
  const text = payload.line;
  if (buffer.length >= FLUSH_LINES || (typeof text === "string" && URGENT.some((marker) => text.includes(marker)))) {
    flushLines();
    return;
  }
  timer ??= setTimeout(flushLines, FLUSH_DELAY_MS);
}

/** The requests a card shows: those not being answered from a remembered allowance. */
export function visibleRequests(run: RunState): PendingRequest[] {
  return run.replaying.size === 0 ? run.requests : run.requests.filter((request) => !run.replaying.has(request.id));
}

export function publishRequests(run: RunState): void {
  const state = getWorkspace();
  setWorkspace({ requests: { ...state.requests, [run.threadId]: visibleRequests(run) } });
}

function modelOption(entry: ClaudeModelEntry): ModelOption {
  const option: ModelOption = { id: entry.id, label: entry.label, efforts: entry.efforts };
  if (entry.family !== undefined) option.family = entry.family;
  return option;
}

function scheduleGitRefresh(threadId: string): void {
  const state = getWorkspace();
  if (!gitPanelShown(state) || !isActiveThread(threadId, state)) return;
  const previous = gitTimers.get(threadId);
  if (previous !== undefined) clearTimeout(previous);
  gitTimers.set(
    threadId,
    setTimeout(() => {
      gitTimers.delete(threadId);
      refreshShownRepository(threadId);
    }, GIT_REFRESH_DELAY_MS),
  );
}

/** Everything one flush changes, applied to the store in one update. */
interface FlushChange {
  state: WorkspaceState;
  turns?: Record<string, Turn[]>;
  threads?: Thread[];
  requests?: Record<string, PendingRequest[]>;
  change: Partial<WorkspaceState>;
  saved: string[];
  replays: Array<{ run: RunState; request: PendingRequest }>;
  notices: Array<{ title: string; body: string }>;
}

function replaceTurn(flush: FlushChange, threadId: string, index: number, turn: Turn): void {
  flush.turns ??= { ...flush.state.turns };
  const list = flush.turns[threadId].slice();
  list[index] = turn;
  flush.turns[threadId] = list;
  flush.saved.push(threadId);
}

function appendShellOutput(turn: Turn, chunks: string): Turn {
  const items = turn.items.slice();
  const at = items.findIndex((item) => item.id === turn.id && item.kind === "text");
  if (at < 0) items.push({ kind: "text", id: turn.id, text: chunks });
  else items[at] = { ...items[at], text: (items[at] as { text: string }).text + chunks } as Turn["items"][number];
  return { ...turn, items };
}

function parseLines(entries: readonly AgentLine[]): unknown[] {
  const messages: unknown[] = [];
  for (const entry of entries) {
    try {
      messages.push(JSON.parse(entry.line));
    } catch {
      // A line that is not JSON carries nothing the fold could use.
    }
  }
  return messages;
}

function foldRun(flush: FlushChange, thread: Thread, run: RunState, entries: readonly AgentLine[]): void {
  const threadId = thread.id;
  const list = (flush.turns ?? flush.state.turns)[threadId];
  const index = list ? list.findLastIndex((turn) => turn.id === run.turnId) : -1;
  if (index < 0) return;
  const turn = list[index];
  if (run.shell) {
    const chunks = entries.map((entry) => entry.line).join("");
    const project = findProject(thread.projectId, flush.state);
    const root = threadRoot(thread, project);
    if (root !== undefined) neighbours.notePreviewAddresses(root, chunks);
    replaceTurn(flush, threadId, index, appendShellOutput(turn, chunks));
    return;
  }

  const before = run.requests;
  const folded = foldLines(run, turn, parseLines(entries));
  if (folded !== turn) replaceTurn(flush, threadId, index, folded);

  const provider = folded.provider;
  const session = folded.sessionId;
  const current = flush.threads ?? flush.state.threads;
  const stored = current.find((entry) => entry.id === threadId)?.sessions?.[provider];
  if (session !== undefined && session !== stored) {
    const own = current.find((entry) => entry.id === threadId);
    flush.threads = threadsWith(current, threadId, { sessions: { ...own?.sessions, [provider]: session } });
  }

  const state = flush.state;
  if (run.windows) {
    flush.change.usage = mergeUsage(flush.change.usage ?? state.usage, provider as ProviderId, run.windows, Date.now(), true);
    const errors = flush.change.quotaErrors ?? state.quotaErrors;
    if (provider in errors) {
      const copy = { ...errors };
      delete copy[provider as ProviderId];
      flush.change.quotaErrors = copy;
    }
    run.windows = undefined;
  }
  if (run.refresh) {
    run.refresh = false;
    scheduleGitRefresh(threadId);
  }
  if (run.catalog) {
    flush.change.claudeModels = run.catalog.map(modelOption);
    run.catalog = undefined;
  }
  if (run.versions) {
    learnClaudeVersions(run.versions);
    run.versions = undefined;
  }
  if (run.commands) {
    flush.change.slashCommands = { ...(flush.change.slashCommands ?? state.slashCommands), [threadId]: run.commands };
    run.commands = undefined;
  }

  if (run.requests === before) return;
  const known = new Set(before.map((request) => request.id));
  const project = findProject(thread.projectId, state);
  const scope = { provider: run.options.provider, access: run.options.access, folder: thread.folder };
  for (const request of run.requests) {
    if (known.has(request.id) || run.replaying.has(request.id)) continue;
    if (!rememberedAllowance(request, scope, project?.allowances)) continue;
    run.replaying.add(request.id);
    flush.replays.push({ run, request });
  }
  const shown = visibleRequests(run);
  const requests = flush.requests ?? (flush.requests = { ...state.requests });
  const wasEmpty = (requests[threadId]?.length ?? 0) === 0;
  requests[threadId] = shown;
  if (wasEmpty && shown.length > 0 && state.settings.notifications && !windowFocused()) {
    flush.notices.push({ title: thread.title, body: `${providerLabel(run.options.provider)} needs your input` });
  }
}

/** Folds every buffered line into its run's turn. Lines of ended or replaced runs are dropped. */
export function flushLines(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
  if (buffer.length === 0) return;
  const lines = buffer;
  buffer = [];

  const byThread = new Map<string, AgentLine[]>();
  for (const line of lines) {
    let entries = byThread.get(line.threadId);
    if (!entries) byThread.set(line.threadId, (entries = []));
    entries.push(line);
  }

  const state = getWorkspace();
  const flush: FlushChange = { state, change: {}, saved: [], replays: [], notices: [] };
  for (const [threadId, entries] of byThread) {
    if (isBuildThread(threadId)) {
      const projectId = buildProjectId(threadId);
      const runs = flush.change.buildRuns ?? state.buildRuns;
      let next = runs;
      for (const entry of entries) next = appendBuildOutput(next, projectId, entry.runId, [entry.line]);
      if (next !== runs) flush.change.buildRuns = next;
      continue;
    }
    const run = currentRun(threadId);
    if (!run) continue;
    const own = entries.filter((entry) => entry.runId === run.turnId);
    const thread = findThread(threadId, state);
    if (own.length === 0 || !thread) continue;
    foldRun(flush, thread, run, own);
  }

  if (flush.turns) flush.change.turns = flush.turns;
  if (flush.threads) flush.change.threads = flush.threads;
  if (flush.requests) flush.change.requests = flush.requests;
  if (Object.keys(flush.change).length > 0) setWorkspace(flush.change);
  for (const threadId of new Set(flush.saved)) void markTranscriptDirty(threadId);
  for (const notice of flush.notices) notifySystem(notice.title, notice.body);
  for (const { run, request } of flush.replays) void replayAllowance(run, request);
}

/** Answers a request from a remembered allowance; a failed answer shows the card after all. */
async function replayAllowance(run: RunState, request: PendingRequest): Promise<void> {
  const answered = await runtimeCalls().answerControl(run.threadId, { type: "approval", id: request.id, allow: true }, run.turnId);
  if (answered || !isCurrent(run)) return;
  run.replaying.delete(request.id);
  if (run.requests.some((entry) => entry.id === request.id)) publishRequests(run);
}

/** Hands a run's exit to run end once the lines still buffered are folded. */
export function receiveExit(payload: AgentExit): void {
  flushLines();
  finishRun(payload);
}

/** Subscribes to the agent events; answers the function that ends the subscriptions. */
export function listenAgentEvents(): Release {
  const pending = [
    subscribe("agent://line", (event) => receiveLine(event.payload)),
    subscribe("agent://exit", (event) => receiveExit(event.payload)),
  ];
  const stopReview = teamHooks().watchAutoReview();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    stopReview();
    for (const subscription of pending) void subscription.then((release) => release()).catch(() => undefined);
  };
}

/** Drops buffered lines and timers; tests start from here. */
export function resetIntake(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
  buffer = [];
  for (const pendingTimer of gitTimers.values()) clearTimeout(pendingTimer);
  gitTimers.clear();
}
