// Text rules shared by folding and prompt assembly: how tool results read as text, how data is
// embedded into a prompt so it cannot open or close a tag, and how long texts are shortened.

import { isObject, pretty } from "./json";

/** A tool result or content value as text: text blocks as written, images as "[image]". */
export function contentText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value === null || value === undefined) return "";
  if (Array.isArray(value)) {
    const parts: string[] = [];
    for (const block of value) {
      if (!isObject(block)) continue;
      // Codex's dynamic tool calls name the same blocks inputText and inputImage.
      if ((block.type === "text" || block.type === "inputText") && typeof block.text === "string") parts.push(block.text);
      else if (block.type === "image" || block.type === "inputImage") parts.push("[image]");
    }
    return parts.join("\n");
  }
  return pretty(value);
}

/** Compact JSON with "<" and ">" escaped, so embedded data can never open or close a tag. */
export function embedJson(value: unknown): string {
  return (JSON.stringify(value) ?? "null").replace(/</g, "\\u003c").replace(/>/g, "\\u003e");
}

const FENCED_TAGS = /<(?=\/?(?:thread_history|quoted_reply|workspace_context)(?![A-Za-z0-9_:.-]))/gi;

/** Quoted history and replies must not be able to end or fake the block they sit in. */
export function neutraliseTags(text: string): string {
  return text.replace(FENCED_TAGS, "&lt;");
}

const KEY_WORDS = /\b(?:must|never|avoid|keep|decided|instead|failed|tests?|blocked|remaining|pending|todo|next|unverified)\b/i;

function sentences(text: string): string[] {
  return text
    .split(/\n|(?<=[.!?])\s+/)
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

/**
 * Shortens a text to a limit, keeping its first and last sentence and the sentences in between
 * that carry decisions or open work; failing that, its head and tail.
 */
export function shorten(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const all = sentences(text);
  if (all.length > 0) {
    const kept: string[] = [all[0]];
    const seen = new Set<string>();
    for (let i = 1; i < all.length - 1; i++) {
      const s = all[i];
      if (KEY_WORDS.test(s) && !seen.has(s)) {
        seen.add(s);
        kept.push(s);
      }
    }
    if (all.length > 1) kept.push(all[all.length - 1]);
    const joined = kept.join(" … ");
    if (joined.length <= limit) return joined;
  }
  const half = Math.max(0, Math.floor((limit - 3) / 2));
  return `${text.slice(0, half)} … ${half > 0 ? text.slice(-half) : ""}`;
}
