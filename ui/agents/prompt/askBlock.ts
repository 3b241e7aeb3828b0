// The fenced ask block: how an agent without a question tool asks the user, how such a block
// at the end of a finished reply becomes the thread's question, and how the answers go back.

import { isBlank, isObject } from "../../lib/json";
import { providerLabel } from "../providers";
import type { AgentProvider, Question, ThreadQuestion, Turn } from "../../shell/workspace/turnRecords";

const FENCE = "```";
const MAX_BLOCK = 12_000;
const MAX_QUESTIONS = 5;
const MAX_QUESTION = 1_000;
const MAX_OPTIONS = 10;
const MAX_OPTION = 180;

export function askFence(runId: string): string {
  return `${FENCE}ask-${runId}`;
}

/** The instruction block every agent turn starts with. */
export function askBlock(provider: AgentProvider, runId: string): string {
  const lines = [
    "You can ask the user questions directly in Brindlex chat. Ask only when a missing decision materially affects the work. Never request secrets or use questions for tool permissions.",
  ];
  if (provider === "claude") lines.push("Prefer AskUserQuestion when available.");
  if (provider === "codex") lines.push("Prefer request_user_input when available.");
  lines.push(
    "If no question tool is available and you need input, end your reply with this fenced JSON array, replacing the example. Ask up to five questions. Options and multiSelect are optional. Wait for the answer before delegating or continuing dependent work.",
    askFence(runId),
    '[{"question":"Which format do you prefer?","options":["PDF","HTML"],"multiSelect":false}]',
    FENCE,
  );
  return lines.join("\n");
}

export interface AskedQuestion {
  questions: Question[];
  /** The reply without the block, followed by the question texts. */
  text: string;
}

function readEntries(json: string): Question[] | undefined {
  let parsed: unknown;
  try {
    parsed = JSON.parse(json);
  } catch {
    return undefined;
  }
  if (!Array.isArray(parsed) || parsed.length < 1 || parsed.length > MAX_QUESTIONS) return undefined;
  const questions: Question[] = [];
  for (const entry of parsed) {
    if (!isObject(entry) || entry.isSecret === true) return undefined;
    const question = entry.question;
    if (typeof question !== "string" || isBlank(question) || question.length > MAX_QUESTION) return undefined;
    const labels: string[] = [];
    if (entry.options !== undefined) {
      const options = entry.options;
      if (!Array.isArray(options) || options.length > MAX_OPTIONS) return undefined;
      for (const option of options) {
        if (typeof option !== "string" || isBlank(option) || option.length > MAX_OPTION) return undefined;
        const label = option.trim();
        if (!labels.includes(label)) labels.push(label);
      }
    }
    questions.push({
      id: String(questions.length),
      question: question.trim(),
      multiSelect: entry.multiSelect === true,
      isSecret: false,
      options: labels.map((label) => ({ label })),
    });
  }
  return questions;
}

/** Reads a trailing ask block of this run from a reply; anything malformed asks nothing. */
export function parseAskBlock(reply: string, runId: string): AskedQuestion | undefined {
  const text = reply.replace(/\r\n/g, "\n").trimEnd();
  const fence = askFence(runId);
  const start = text.lastIndexOf(fence);
  if (start < 0 || (start > 0 && text[start - 1] !== "\n")) return undefined;
  const open = start + fence.length;
  if (text[open] !== "\n") return undefined;
  if (!text.endsWith(`\n${FENCE}`) || text.length - 3 <= open) return undefined;
  if (text.length - start > MAX_BLOCK) return undefined;
  const questions = readEntries(text.slice(open + 1, text.length - FENCE.length));
  if (!questions) return undefined;
  const before = text.slice(0, start).trimEnd();
  const parts = before === "" ? [] : [before];
  for (const q of questions) parts.push(q.question);
  return { questions, text: parts.join("\n\n") };
}

/**
 * The question a finished turn asks through its last text item, with the turn rewritten to
 * show the questions in place of the block. Shell turns and turns that did not finish cleanly
 * ask nothing.
 */
export function readAskBlock(turn: Turn): { question: ThreadQuestion; turn: Turn } | undefined {
  if (turn.shell || turn.status !== "done" || (turn.denials?.length ?? 0) > 0) return undefined;
  let index = -1;
  for (let i = turn.items.length - 1; i >= 0; i--) {
    if (turn.items[i].kind === "text") {
      index = i;
      break;
    }
  }
  if (index < 0) return undefined;
  const item = turn.items[index];
  if (item.kind !== "text") return undefined;
  const asked = parseAskBlock(item.text, turn.id);
  if (!asked) return undefined;
  const items = turn.items.slice();
  items[index] = { ...item, text: asked.text };
  return {
    question: {
      id: turn.id,
      runId: turn.id,
      provider: turn.provider,
      title: `${providerLabel(turn.provider)} needs your input`,
      questions: asked.questions,
    },
    turn: { ...turn, items },
  };
}

/**
 * The prompt that answers a question: "My answers" and one numbered line per question.
 * Undefined when a question has no non-blank answer.
 */
export function answersPrompt(questions: readonly Question[], answers: Readonly<Record<string, readonly string[]>>): string | undefined {
  const lines: string[] = [];
  for (let i = 0; i < questions.length; i++) {
    const given = (answers[questions[i].id] ?? []).map((a) => a.trim()).filter((a) => a !== "");
    if (given.length === 0) return undefined;
    lines.push(`${i + 1}. ${given.join(", ")}`);
  }
  return `My answers\n\n${lines.join("\n\n")}`;
}
