// The run table: one entry per thread whose run is in flight, from the moment a send is decided
// until its exit is handled. Its presence is what keeps a second send of the same thread from
// starting; the entry object itself is the identity that asynchronous steps compare against.

import type { QueueItem } from "../../shell/workspace/records";
import type { WorkerPair } from "../prompt/context";
import { newFoldState, type RunFoldState } from "../fold/runState";
import type { AccessLevel, AgentProvider } from "../../shell/workspace/turnRecords";

/** The options a run was started with; queued prompts carry their own copy. */
export interface RunOptions {
  provider: AgentProvider;
  model: string;
  effort: string;
  access: AccessLevel;
  skipContext: boolean;
}

export interface RunState extends RunFoldState {
  threadId: string;
  /** The run id, equal to the id of the turn it fills. */
  turnId: string;
  options: RunOptions;
  shell: boolean;
  /** Saved Superbuilds offered in the prompt, in offer order. */
  buildIds: string[];
  /** Sessions this run may message. */
  recipients: string[];
  /** Worker model pairs offered to a head. */
  choices: WorkerPair[];
  stopping: boolean;
  /** The prompt to send once this run has ended (stop and send). */
  sendNext?: QueueItem;
  /** Requests being answered from a remembered allowance, hidden from the cards. */
  replaying: Set<string | number>;
}

export function newRunState(fields: Pick<RunState, "threadId" | "turnId" | "options"> & Partial<RunState>): RunState {
  return {
    ...newFoldState(),
    shell: false,
    buildIds: [],
    recipients: [],
    choices: [],
    stopping: false,
    replaying: new Set(),
    ...fields,
  };
}

const runs = new Map<string, RunState>();

export function currentRun(threadId: string): RunState | undefined {
  return runs.get(threadId);
}

/** True while this exact entry is the thread's run. */
export function isCurrent(run: RunState): boolean {
  return runs.get(run.threadId) === run;
}

export function putRun(run: RunState): void {
  runs.set(run.threadId, run);
}

export function removeRun(run: RunState): void {
  if (runs.get(run.threadId) === run) runs.delete(run.threadId);
}

export function runningThreads(): string[] {
  return [...runs.keys()];
}

/** Forgets every run; tests start from here. */
export function clearRuns(): void {
  runs.clear();
}
