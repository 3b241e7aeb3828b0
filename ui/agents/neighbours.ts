// What the agent engine asks of the other subsystems: the electrical skills and context, the
// browser tab a user shares with a thread, the preview addresses shell runs print, and the
// shell's relative-path rule. Until the electrical and browser parts of the interface exist
// these answer what "not present" means there (no skills, no context, no board job, no shared
// tab, nothing kept), never invented content. Prompt assembly takes a `Neighbours` object so
// that tests and the runtime can pass their own.

import { isValidRelativePath } from "../shell/paths";
import type { AgentProvider } from "./types";

export { isValidRelativePath };

/** One electrical skill: a Markdown instruction text behind a slash command. */
export interface ElectricalSkill {
  id: string;
  /** Typed with a leading "/". */
  command: string;
  brief: string;
  title: string;
  description: string;
  url: string;
  source: string;
  body: string;
}

export type BoardJob = "build" | "drc" | "freerouting" | "router";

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

export const neighbours: Neighbours = {
  electricalSkills: () => [],
  boardJobOfPrompt: () => undefined,
  electricalContextBlock: () => undefined,
  claimSharedTab: () => undefined,
  releaseSharedTab: () => {},
  notePreviewAddresses: () => {},
};
