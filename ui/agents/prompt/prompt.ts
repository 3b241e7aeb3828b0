// Assembling the prompt of one agent turn: the user's text after skill expansion, preceded by
// the instruction blocks, the history the provider has not seen, quoted replies and, for a
// read-only Codex turn, the read-only note. Returns with the prompt what the run must remember
// (allowed recipients, delivered inbox messages, offered builds, whether the tab is shared).

import { askBlock } from "./askBlock";
import {
  READ_ONLY_NOTE,
  backgroundReportsBlock,
  browserPromptBlock,
  headInstructionsBlock,
  sessionCoordinationBlock,
  sharedTabBlock,
  superbuildOfferBlock,
  visualPromptBlock,
  workspaceContextBlock,
} from "./blocks";
import { isHead, isWorker, type PromptProject, type PromptThread, type WorkerPair } from "./context";
import type { SavedSuperbuild } from "../../shell/superbuild/superbuild";
import { historyBlock } from "./history";
import { neighbours as defaultNeighbours, type ElectricalSkill, type Neighbours } from "../neighbours";
import { quoteBlock } from "./quotes";
import { superbuildsForFolder } from "../../shell/superbuild/superbuild";
import type { AccessLevel, AgentProvider, Quote, SessionMessage, Turn } from "../../shell/workspace/turnRecords";

/** A prompt that starts with an electrical skill command becomes the skill's instructions. */
export function expandSkillCommand(text: string, skills: readonly ElectricalSkill[]): string {
  for (const skill of skills) {
    const command = `/${skill.command}`;
    if (text !== command && !text.startsWith(`${command} `) && !text.startsWith(`${command}\n`)) continue;
    const request = text.slice(command.length).trim();
    return [
      skill.body,
      `Reference guide: ${skill.url}`,
      "Apply the relevant instructions to my request within the current permissions.",
      request !== "" ? request : skill.brief,
    ].join("\n\n");
  }
  return text;
}

/** Joins the added parts and the text with blank lines; a slash command stays in front. */
export function wrapPrompt(text: string, parts: readonly string[]): string {
  if (parts.length === 0) return text;
  return (text.startsWith("/") ? [text, ...parts] : [...parts, text]).join("\n\n");
}

export interface TurnPromptInput {
  /** The user's text as typed. */
  text: string;
  runId: string;
  provider: AgentProvider;
  access: AccessLevel;
  thread: PromptThread;
  project: PromptProject;
  /** The thread's turns before this one. */
  turns: readonly Turn[];
  /** The project's threads: other sessions and the head's workers. */
  threads?: readonly PromptThread[];
  /** The `shareContext` setting. */
  shareContext: boolean;
  quotes?: readonly Quote[];
  manualCompact?: boolean;
  autoReview?: boolean;
  /** Worker model pairs a head may choose from. */
  workerPairs?: readonly WorkerPair[];
  neighbours?: Neighbours;
}

export interface TurnPrompt {
  prompt: string;
  /** The run shares the user's browser tab. */
  browser: boolean;
  handoff?: { count: number; providers: AgentProvider[] };
  recipients: string[];
  receivedMessages: SessionMessage[];
  /** Ids of the saved Superbuilds offered, in offer order. */
  buildIds: string[];
  /** Worker model pairs offered to a head. */
  choices: WorkerPair[];
}

export function buildTurnPrompt(input: TurnPromptInput): TurnPrompt {
  const { text, runId, provider, access, thread, project, turns } = input;
  const threads = input.threads ?? [];
  const near = input.neighbours ?? defaultNeighbours;
  const result: TurnPrompt = { prompt: text, browser: false, recipients: [], receivedMessages: [], buildIds: [], choices: [] };
  if (input.manualCompact) return result;
  const sharing = input.shareContext && !thread.skipContext;

  const coordinate = () => {
    if (!sharing) return undefined;
    const block = sessionCoordinationBlock(thread, threads, runId);
    if (block) {
      result.recipients = block.recipients;
      result.receivedMessages = block.received;
    }
    return block?.text;
  };

  if (input.autoReview) {
    const block = coordinate();
    result.prompt = wrapPrompt(text, block ? [block] : []);
    return result;
  }

  const blocks: string[] = [askBlock(provider, runId)];
  const add = (block: string | undefined) => {
    if (block) blocks.push(block);
  };

  if (!isWorker(thread) && access !== "plan") {
    const builds: SavedSuperbuild[] = superbuildsForFolder(project.superbuilds ?? [], thread.folder);
    add(superbuildOfferBlock(builds, runId));
    result.buildIds = builds.map((b) => b.id);
  }
  const origin = provider === "antigravity" ? undefined : near.claimSharedTab(thread.id, runId, provider);
  if (origin) {
    result.browser = true;
    add(sharedTabBlock(origin));
  }
  add(browserPromptBlock(provider, access, result.browser));
  add(visualPromptBlock(access));
  if (sharing) add(backgroundReportsBlock(turns));
  if (isHead(thread)) {
    const pairs = [...(input.workerPairs ?? [])];
    add(headInstructionsBlock({ head: thread, threads, pairs }, runId));
    result.choices = pairs;
  }
  add(coordinate());
  add(workspaceContextBlock(thread, project));
  add(near.electricalContextBlock(project, thread, near.boardJobOfPrompt(text)));

  const parts = [blocks.join("\n")];
  if (sharing) {
    const history = historyBlock(turns, thread, provider);
    if (history) {
      parts.push(history.text);
      result.handoff = history.handoff;
    }
  }
  for (const quote of input.quotes ?? []) parts.push(quoteBlock(quote));
  if (provider === "codex" && access === "plan") parts.push(READ_ONLY_NOTE);

  result.prompt = wrapPrompt(expandSkillCommand(text, near.electricalSkills()), parts);
  return result;
}
