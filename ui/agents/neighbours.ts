// What the agent engine asks of the other subsystems: the electrical skills and context, the
// board job a prompt names and the tool check before such a prompt is sent, the browser tab a
// user shares with a thread, the preview addresses shell runs print, and the shell's
// relative-path rule. The electrical entries are the electrical area's own (its skill files,
// its context block and its readiness check); the shared tab and the preview addresses are the
// browser's. Both come through the services those areas register with the shell; the electrical
// skills and context load with the thread view and the runtime (`loadNeighbours`). Prompt
// assembly takes a `Neighbours` object so that tests and the runtime can pass their own.

import type { Project, Thread } from "../shell/workspace/records";
import { isValidRelativePath } from "../shell/paths";
import type { BoardJob, ElectricalAgentParts, ElectricalSkill } from "../shell/serviceTypes";
import { service } from "../shell/slots";
import type { AgentProvider } from "../shell/workspace/turnRecords";

export { isValidRelativePath };
export type { BoardJob, ElectricalSkill };

let electrical: ElectricalAgentParts | undefined;

/** Loads what prompts and the composer read of the electrical area, once it is registered. */
export async function loadNeighbours(): Promise<void> {
  electrical ??= await service("electricalAgent")?.();
}

/** Whether `loadNeighbours` has nothing left to load. */
export const neighboursLoaded = (): boolean => electrical !== undefined || service("electricalAgent") === undefined;

// The skill commands that run a board job, each followed by a blank, a line break or the end.
const BOARD_COMMAND = /^\/(ee-build|ee-board|ee-route)(?=\s|$)/;

/** The board job a prompt's skill command names: build, checks, or routing (Freerouting for a .dsn file). */
export function boardJobOf(text: string): BoardJob | undefined {
  const command = BOARD_COMMAND.exec(text)?.[1];
  if (command === "ee-build") return "build";
  if (command === "ee-board") return "drc";
  if (command === "ee-route") return /\.dsn\b/i.test(text) ? "freerouting" : "router";
  return undefined;
}

/**
 * Before a board job is handed to an agent: true when it may be sent. With automatic setup on
 * the tools are looked up again, a job that cannot run says why, and missing tools are installed
 * first (the electrical area's check); the draft stays whenever the answer is false.
 */
export function confirmElectricalTools(root: string, job: BoardJob): Promise<boolean> {
  return service("confirmElectricalTools")?.(root, job) ?? Promise.resolve(true);
}

export interface Neighbours {
  /** The skill table of the electrical workspace. */
  electricalSkills(): readonly ElectricalSkill[];
  /** The board job a prompt's skill command implies, if any. */
  boardJobOfPrompt(text: string): BoardJob | undefined;
  /** The electrical context block for a project and thread, or nothing. */
  electricalContextBlock(project: unknown, thread: unknown, job: BoardJob | undefined): string | undefined;
  /**
   * The origin of the browser tab the user shares with this thread and provider, when the share
   * applies to this run; the share is then bound to the run until `releaseSharedTab`.
   */
  claimSharedTab(threadId: string, runId: string, provider: AgentProvider): string | undefined;
  releaseSharedTab(runId: string): void;
  /** Development-server addresses printed by a shell run under this root. */
  notePreviewAddresses(root: string, output: string): void;
}

/** The context block of a turn: EE mode's project data, or the tools alone for a board job. */
export function electricalContextBlock(project: unknown, thread: unknown, job: BoardJob | undefined): string | undefined {
  return electrical?.context(project as Project, thread as Thread, job !== undefined);
}

/** The composer's text that starts a skill. */
export function skillPrompt(id: string, design?: string): string {
  return electrical?.skillPrompt(id, design) ?? "";
}

export const neighbours: Neighbours = {
  electricalSkills: () => electrical?.skills ?? [],
  boardJobOfPrompt: boardJobOf,
  electricalContextBlock,
  claimSharedTab: (threadId, runId, provider) => service("claimSharedTab")?.(threadId, runId, provider),
  releaseSharedTab: (runId) => service("releaseSharedTab")?.(runId),
  notePreviewAddresses: (root, output) => service("notePreviewAddresses")?.(root, output),
};
