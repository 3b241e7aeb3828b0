// Suggested follow-ups and replies under a finished turn: the keyword fallback, and whether
// the reply ends by offering something that "Yes" or "Not now" answers.

import { cleanSuggestion } from "../fold/foldClaude";

export { cleanSuggestion as validSuggestion };

const RULES: [RegExp, string][] = [
  [/\b(recommend(ation)?s?|suggest(ion)?s?|propose|next steps?)\b/i, "Turn that recommendation into a step-by-step plan."],
  [/\b(fixed|implemented|updated|added|changed|patched)\b/i, "Review the changes for edge cases and missing tests."],
  [/\b(bug|failure|issue|root cause|error)\b/i, "Show me the smallest fix and how to verify it."],
];

export function keywordFollowUp(reply: string): string | undefined {
  return RULES.find(([pattern]) => pattern.test(reply))?.[1];
}

const OFFER = /\b(can i|may i|should i|shall i|could i|want me to|do you want me to|would you like me to|should we|shall we|do you want to proceed|ready to proceed)\b[^.!?]*\?$/i;

/** Whether the last paragraph of a reply offers something the user can answer yes or no to. */
export function offersReply(reply: string): boolean {
  const paragraphs = reply.trim().split(/\n\s*\n/);
  let last = paragraphs[paragraphs.length - 1] ?? "";
  last = last.replace(/`[^`]*`/g, "code").replace(/[*_~]/g, "").trim();
  if (!last.endsWith("?")) return false;
  if (last.includes(" or ") || (last.match(/\?/g) ?? []).length > 1) return false;
  const sentences = last.split(/(?<=[.!?])\s+/);
  return OFFER.test(sentences[sentences.length - 1]);
}
