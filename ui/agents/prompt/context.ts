// The parts of threads and projects that prompt assembly reads. Store records satisfy these
// shapes as they are, so the runtime passes them straight in; the engine never reads the store.

import type { SavedSuperbuild } from "../../shell/superbuild/superbuild";
import type { AgentProvider, SessionMessage } from "../../shell/workspace/turnRecords";

export interface PromptThread {
  id: string;
  projectId?: string;
  title?: string;
  titleSet?: boolean;
  folder?: string;
  worktree?: { path: string };
  provider?: AgentProvider;
  model?: string;
  status?: string;
  updatedAt?: number;
  sessions?: Partial<Record<AgentProvider, string>>;
  skipContext?: boolean;
  lastProvider?: AgentProvider;
  inbox?: readonly SessionMessage[];
  delegatedBy?: string;
  queueWorker?: boolean;
  headInstructions?: string;
  report?: string;
  question?: unknown;
  /** A review fork takes no part in sessions. */
  forkedFrom?: { id?: string; review?: boolean };
}

export interface PromptProject {
  id?: string;
  folders?: readonly { path: string }[];
  notes?: string;
  references?: readonly string[];
  superbuilds?: readonly SavedSuperbuild[];
}

/** A provider and model a head may give a worker. */
export interface WorkerPair {
  provider: AgentProvider;
  model: string;
}

export function isHead(thread: PromptThread): boolean {
  return !!thread.headInstructions && !thread.delegatedBy;
}

export function isWorker(thread: PromptThread): boolean {
  return !!thread.delegatedBy;
}
