// The records and parts the areas hand each other through the shell's services (slots.ts): the
// electrical skills and context an agent prompt takes, the terminal sessions, what the
// terminals hand to the browser panel, and the browser's screenshots of a running turn.

import type { Project, Thread } from "./workspace/records";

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

/** The board jobs a prompt's skill command can start. */
export type BoardJob = "build" | "drc" | "freerouting" | "router";

/** What prompts and the composer read of the electrical area, loaded with the agent engine. */
export interface ElectricalAgentParts {
  /** The skill table of the electrical workspace. */
  skills: readonly ElectricalSkill[];
  /** The composer's text that starts a skill, on a design when given. */
  skillPrompt: (id: string, design?: string) => string;
  /** The context block of a turn: EE mode's project data, or the tools alone when `forced`. */
  context: (project: Project, thread: Thread, forced: boolean) => string | undefined;
}

/** What the terminals hand to the browser panel. */
export interface PreviewLinks {
  notePreviewOrigins: (text: string, root: string) => void;
  forgetPreviewOrigin: (port: number, root: string) => void;
  /** `outside`: Shift or Ctrl was held. */
  openInBrowser: (url: string, outside: boolean) => void;
}

export interface TerminalOwner {
  threadId: string;
  title: string;
  provider: string;
  startedAt: number;
}

export interface TerminalRecord {
  id: string;
  cwd: string;
  workspace: string;
  root: string;
  title: string;
  command?: string;
  previewPort?: number;
  owner?: TerminalOwner;
  stopping?: boolean;
  exited?: boolean;
}

/** The terminals of every workspace, in creation order, with each workspace's selected one. */
export interface TerminalList {
  terms: readonly TerminalRecord[];
  active: Record<string, string>;
}

/** The terminal sessions as the other areas use them (the preview starter, the dev servers panel). */
export interface TerminalSessions {
  /** Appends a terminal and makes it its workspace's active one; answers the new id. */
  create: (cwd: string, command?: string, workspace?: string, previewPort?: number) => string;
  /** Stops the session (unless it has ended) and removes the tab. */
  close: (id: string) => Promise<void>;
  find: (id: string) => TerminalRecord | undefined;
  get: () => TerminalList;
  /** The list as a React hook: what `select` picks, drawn again when it changes. */
  use: <T>(select: (list: TerminalList) => T) => T;
}

/** A screenshot an agent took in the shared browser, shown among the running turn's items. */
export interface Capture {
  kind: "browserShot";
  id: string;
  /** The number of the turn's items before it. */
  position: number;
  image: string;
}
