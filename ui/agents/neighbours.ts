// What the agent engine asks of the other subsystems: the electrical skills and context, the
// board job a prompt names and the tool check before such a prompt is sent, the browser tab a
// user shares with a thread, the preview addresses shell runs print, and the shell's
// relative-path rule. The electrical entries are the electrical area's own (its skill files,
// its context block and its readiness check); the shared tab and the preview addresses are the
// browser's. Prompt assembly takes a `Neighbours` object so that tests and the runtime can pass
// their own.

import { claimSharedTab, releaseSharedTab } from "../browser/store";
import { notePreviewOrigins } from "../browser/tabs";
import { electricalContext } from "../electrical/agent/context";
import { ELECTRICAL_SKILLS, type ElectricalSkill } from "../electrical/agent/skills";
import { CHECK_FAILED, ensureEeTools } from "../electrical/setup";
import type { Project, Thread } from "../shell/workspace/records";
import { isValidRelativePath } from "../shell/paths";
import type { AgentProvider } from "../shell/workspace/turnRecords";

export { isValidRelativePath };
export type { ElectricalSkill };


export type BoardJob = "build" | "drc" | "freerouting" | "router";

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

export { CHECK_FAILED };

/**
 * Before a board job is handed to an agent: true when it may be sent. With automatic setup on
 * the tools are looked up again, a job that cannot run says why, and missing tools are installed
 * first (the electrical area's check); the draft stays whenever the answer is false.
 */
export function confirmElectricalTools(root: string, job: BoardJob): Promise<boolean> {
  return ensureEeTools(root, job);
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
  return electricalContext(project as Project, thread as Thread, job !== undefined);
}

export { skillPrompt } from "../electrical/agent/skills";

export const neighbours: Neighbours = {
  electricalSkills: () => ELECTRICAL_SKILLS,
  boardJobOfPrompt: boardJobOf,
  electricalContextBlock,
  claimSharedTab,
  releaseSharedTab,
  notePreviewAddresses: (root, output) => notePreviewOrigins(root, output),
};
