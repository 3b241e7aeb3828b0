// Turns a provider's question list into the `Question` records a card asks. One bad entry
// rejects the whole list, so a card never shows half of what the agent asked.

import { isBlank, isObject, textOf } from "../../lib/json";
import type { Question, QuestionOption } from "../../shell/workspace/turnRecords";

const MAX_QUESTIONS = 32;

function options(value: unknown): QuestionOption[] {
  if (!Array.isArray(value)) return [];
  const kept: QuestionOption[] = [];
  for (const entry of value) {
    if (!isObject(entry)) continue;
    const label = textOf(entry.label);
    if (label === undefined || isBlank(label)) continue;
    const option: QuestionOption = { label };
    const description = textOf(entry.description);
    if (description !== undefined) option.description = description;
    kept.push(option);
  }
  return kept;
}

/**
 * Claude numbers its questions by position; Codex gives each its own `id`.
 * Returns undefined when the list is not usable.
 */
export function normaliseQuestions(value: unknown, ids: "position" | "own"): Question[] | undefined {
  if (!Array.isArray(value) || value.length > MAX_QUESTIONS) return undefined;
  const seen = new Set<string>();
  const questions: Question[] = [];
  for (let i = 0; i < value.length; i++) {
    const entry = value[i];
    if (!isObject(entry)) return undefined;
    const id = ids === "position" ? String(i) : textOf(entry.id);
    if (id === undefined || id === "" || seen.has(id)) return undefined;
    seen.add(id);
    const text = textOf(entry.question);
    if (text === undefined || isBlank(text)) return undefined;
    const question: Question = {
      id,
      question: text,
      multiSelect: entry.multiSelect === true,
      isSecret: entry.isSecret === true,
      options: options(entry.options),
    };
    const header = textOf(entry.header);
    if (header !== undefined) question.header = header;
    questions.push(question);
  }
  return questions;
}
