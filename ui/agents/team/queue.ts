// The helper's classification of a prompt queued behind a busy run: the instruction it gets and
// how its answer is read. Anything but a clear "independent" keeps the prompt in the queue.

import type { Complexity } from "./block";

export const MAX_QUEUE_WORKERS = 3;
export const PROMPT_LIMIT = 6_000;

const COMPLEXITY_SENTENCE =
  "Classify each task by complexity. Use light for lookups, checks and small edits, standard for ordinary implementation and tests, and complex only for difficult reasoning, migrations or cross-system design.";

export function classifyInstruction(withModels: boolean): string {
  const parts = [
    "Classify the queued message.",
    'Answer "independent:light", "independent:standard" or "independent:complex" only for a self-contained request unrelated to the current work that is safe to run concurrently in the same files with no chat history.',
    'Answer "keep" for follow-ups, corrections, approvals, references to prior context, dependencies, potentially overlapping changes, ordering constraints or any uncertainty.',
    COMPLEXITY_SENTENCE,
  ];
  if (withModels) {
    parts.push(
      'For independent work answer {"decision":"independent:light","model":"exact ID","reason":"short task-specific fit"}, choosing the smallest suitable model from workerModels (name Sonnet for focused validation when listed). Dependent work stays "keep".',
    );
  } else {
    parts.push("Answer with the classification text alone.");
  }
  return parts.join(" ");
}

const DECISIONS: Record<string, Complexity> = {
  "independent:light": "light",
  "independent:complex": "complex",
  independent: "standard",
  "independent:standard": "standard",
};

export interface QueueDecision {
  complexity: Complexity;
  model?: string;
  reason?: string;
}

/** The helper's answer as a decision to move the prompt, or undefined to keep it. */
export function classifyAnswer(answer: unknown, offered: readonly string[]): QueueDecision | undefined {
  if (typeof answer === "string") {
    const complexity = Object.hasOwn(DECISIONS, answer) ? DECISIONS[answer] : undefined;
    return complexity ? { complexity } : undefined;
  }
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return undefined;
  const { decision, model, reason } = answer as Record<string, unknown>;
  if (typeof decision !== "string" || !Object.hasOwn(DECISIONS, decision)) return undefined;
  if (typeof model !== "string" || !offered.includes(model)) return undefined;
  if (typeof reason !== "string" || reason.trim() === "" || reason.length > 300) return undefined;
  return { complexity: DECISIONS[decision], model, reason: reason.trim() };
}
