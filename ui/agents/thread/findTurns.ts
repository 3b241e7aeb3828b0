// Find in thread without the page: the texts a turn's searchable elements hold when the turn is
// rendered as it mounts (prompt, replies as Markdown text, steering inputs, open plan bodies,
// shell command and output, file chips; closed tool and thinking rows show no body), and a
// cheap test on a reply's source that tells most replies cannot hold a query without parsing it.

import { describeTool, failureText, standsAlone } from "../render/tools";
import { withoutBlock } from "../team/block";
import type { ToolItem, Turn } from "../../shell/workspace/turnRecords";
import { shownItems, turnChangedFiles } from "./transforms";

const ANSI = /\u001b\[[0-9;?]*[ -/]*[@-~]|\u001b\][^\u0007]*(\u0007|\u001b\\)/g;

/** Where a turn renders: its working folder (file references resolve inside it). */
export interface TurnPlace {
  root?: string;
}

/** One searchable element of a turn: its joined text, or the Markdown it renders. */
export type Searchable = { text: string } | { markdown: string };

function toolSearchables(tool: ToolItem, root: string | undefined, out: Searchable[]): void {
  // Only rows open as they mount show a body: plans and to-do lists (which only these names
  // can be; the name test spares the full description of every other call).
  if (!(tool.name === "ExitPlanMode" || /todo/i.test(tool.name)) || !standsAlone(tool)) return;
  const descriptor = describeTool(tool, root);
  if (descriptor.kind === "plan") out.push({ markdown: typeof tool.input.plan === "string" ? tool.input.plan : "" });
  const failure = failureText(tool, descriptor.kind);
  if (failure) out.push({ text: failure });
}

/** The searchable elements of a turn as it mounts, in document order. */
export function turnSearchables(turn: Turn, place: TurnPlace): Searchable[] {
  const out: Searchable[] = [];
  const { root } = place;
  if (turn.shell) {
    const output = (turn.items[0]?.kind === "text" ? turn.items[0].text : "").replace(ANSI, "");
    const result = turn.status === "running" ? "" : turn.status === "stopped" ? "Stopped" : turn.exitCode == null ? "Failed" : `Exit ${turn.exitCode}`;
    out.push({ text: ` ${turn.prompt}${result}` });
    out.push({ text: turn.error && !output ? turn.error : output });
    return out;
  }
  if (!turn.autoReview && !turn.manualCompact) out.push({ text: turn.prompt });
  // Tool groups keep their calls in order, so the items' order is the page's.
  for (const { item } of shownItems(turn)) {
    if (item.kind === "text") out.push({ markdown: withoutBlock(item.text, turn.id, turn.status === "running") });
    else if (item.kind === "steer") out.push({ text: item.text });
    else if (item.kind === "tool") toolSearchables(item, root, out);
  }
  if (turn.status === "done" && root) for (const path of turnChangedFiles(turn, root)) out.push({ text: path });
  return out;
}

// Characters Markdown may drop or turn into others while everything else stays as written: blanks
// and line breaks, and the marks of emphasis, code, headings, quotes, lists, rules, tables,
// escapes and autolinks.
const MARKS = /[ \t\n\f\r\v*_~`#=\-+>.)|:\\<]/g;
// Between two characters of a query in the source: marks, and line breaks that end no paragraph
// (a match in the page never crosses a blank line of the source: the page breaks the line there).
const GAP = "(?:[ \\t\\f\\r\\v*_~`#=\\-+>.)|:\\\\<]|\\n(?![ \\t\\f\\r\\v]*\\n))*";
// The same without the paragraph rule: a looser test that a plain character class makes several
// times cheaper, which turns away most replies before the exact one runs.
const LOOSE_GAP = "[ \\t\\f\\r\\v*_~`#=\\-+>.)|:\\\\<\\n]*";
// Constructs that add or drop other text: links and images (their addresses go, image notes
// come), definitions and footnotes, character references, task boxes, NUL.
const REFERENCE = /&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});/;
const TASK_BOX = /\[[ xX]\]/;

/** True when a reply holds constructs the quick test cannot see through: it is always read. */
export function rewrites(markdown: string): boolean {
  // Plain look-ups first: most replies hold none of these characters.
  if (markdown.includes("](") || markdown.includes("![") || markdown.includes("]:") || markdown.includes("\u0000")) return true;
  return (markdown.includes("&") && REFERENCE.test(markdown)) || (markdown.includes("[") && TASK_BOX.test(markdown));
}

/** One line of a query for the quick test: a loose pattern that runs first, then the exact one. */
export interface LoosePart {
  loose: RegExp;
  exact: RegExp;
  /** Its characters lower-cased, when all are ASCII: to look up in a reply's plain form. */
  plain?: string;
}

// What the gaps of the quick test may hold, as one character or line break each.
const GAP_CHAR = /[ \t\f\r\v*_~`#=\-+>.)|:\\<]|\n(?![ \t\f\r\v]*\n)/g;
const NOT_ASCII = /[^\u0000-\u007f]/;

/**
 * A reply of ASCII text with what the gaps may hold taken out, lower-cased: the query's
 * characters follow each other in it exactly where the quick test's pattern matches the reply
 * (ASCII letters have no case variants in ASCII other than their own). Undefined for other text.
 */
export function plainForm(markdown: string): string | undefined {
  return NOT_ASCII.test(markdown) ? undefined : markdown.replace(GAP_CHAR, "").toLowerCase();
}

/**
 * The query for the quick test: for each line of it, its characters other than marks, with marks
 * and single line breaks allowed between them. Undefined when nothing is left to look for (a
 * query of marks only), so every reply must be read.
 */
export function looseQuery(query: string): LoosePart[] | undefined {
  const parts = query
    .split(/[\n\r]+/)
    .map((part) => Array.from(part.replace(MARKS, "")))
    .filter((chars) => chars.length > 0)
    .map((chars) => {
      const escaped = chars.map((char) => char.replace(/[\\^$.*+?()[\]{}|/]/g, "\\$&"));
      const joined = chars.join("");
      const plain = NOT_ASCII.test(joined) ? undefined : joined.toLowerCase();
      return { loose: new RegExp(escaped.join(LOOSE_GAP), "iu"), exact: new RegExp(escaped.join(GAP), "iu"), plain };
    });
  return parts.length > 0 ? parts : undefined;
}

/**
 * False only when the page's text of a reply cannot hold the query: every line of the query must
 * then appear, marks aside, inside one paragraph of the source. `plain` is the reply's plain
 * form, where it has been made: the same answer by a plain look-up.
 */
export function mayHold(markdown: string, rewritten: boolean, parts: readonly LoosePart[] | undefined, plain?: string): boolean {
  if (rewritten || parts === undefined) return true;
  return parts.every((part) => (plain !== undefined && part.plain !== undefined ? plain.includes(part.plain) : part.loose.test(markdown) && part.exact.test(markdown)));
}
