// The text a reply puts on the page, read straight from its Markdown syntax tree: what the element
// table shows for the tree `markdownTree` makes (code-block headers and images still loading left
// out, whitespace between table parts dropped), without making that second tree. Each rule below
// follows one step of the conversion to elements: the line breaks it puts around blocks and list
// items, the blanks it trims at line ends and after hard breaks, references without a definition
// kept as written, task boxes, cells past the header row's count dropped, footnotes gathered at
// the end, image addresses through the same normalising and filter.

import { normalizeUri } from "micromark-util-sanitize-uri";
import { imageType, isAvatarAddress, resolveFileRef } from "../../shell/markdown/fileRefs";
import { markdownSyntax, safeAddress } from "../../shell/markdown/markdown";

interface Node {
  type: string;
  value?: string;
  children?: Node[];
  identifier?: string;
  label?: string | null;
  referenceType?: string;
  url?: string;
  alt?: string | null;
  checked?: boolean | null;
  spread?: boolean | null;
  align?: unknown[] | null;
}

/** One node of the element tree, by its text: a text node, a paragraph (with how many children), or another element. */
interface Shown {
  text: string;
  kind: "text" | "p" | "element";
  children?: number;
}

/** What a node becomes: one node, several (never trimmed after a break), or nothing. */
type Made = Shown | Shown[] | undefined;

interface Reading {
  root: string | undefined;
  definitions: Map<string, Node>;
  footnotes: Map<string, Node>;
  /** Footnote identifiers in the order of their first call. */
  order: string[];
  calls: Map<string, number>;
}

const text = (value: string): Shown => ({ text: value, kind: "text" });
const element = (value: string): Shown => ({ text: value, kind: "element" });

// Blanks and tabs at the ends of each line, except the value's own start and end.
function trimLines(value: string): string {
  if (!value.includes("\n") && !value.includes("\r")) return value;
  const search = /\r?\n|\r/g;
  let out = "";
  let last = 0;
  for (let match = search.exec(value); match; match = search.exec(value)) {
    out += trimLine(value.slice(last, match.index), last > 0, true) + match[0];
    last = match.index + match[0].length;
  }
  return out + trimLine(value.slice(last), last > 0, false);
}

function isBlank(code: number | undefined): boolean {
  return code === 9 || code === 32;
}

function trimLine(value: string, start: boolean, end: boolean): string {
  let from = 0;
  let to = value.length;
  if (start) while (isBlank(value.codePointAt(from))) from++;
  if (end) while (isBlank(value.codePointAt(to - 1))) to--;
  return to > from ? value.slice(from, to) : "";
}

function trimStart(value: string): string {
  let at = 0;
  while (isBlank(value.charCodeAt(at))) at++;
  return value.slice(at);
}

const joined = (shown: Shown[], between = "") => shown.map((one) => one.text).join(between);
// A block's children with a line break before, between and after them.
const wrapped = (shown: Shown[]) => (shown.length > 0 ? `\n${joined(shown, "\n")}\n` : "\n");

/** The children of a node; `headTrim` trims the blanks that start the first one when it is text. */
function all(node: Node, reading: Reading, headTrim = false): Shown[] {
  const out: Shown[] = [];
  const children = node.children ?? [];
  for (let index = 0; index < children.length; index++) {
    // A hard break's next node starts without the blanks of its line.
    const made = one(children[index], node, reading, index > 0 && children[index - 1].type === "break");
    if (made === undefined) continue;
    if (Array.isArray(made)) out.push(...made);
    else {
      if (headTrim && out.length === 0 && made.kind === "text") made.text = trimStart(made.text);
      out.push(made);
    }
    headTrim = false;
  }
  return out;
}

function imageText(url: string, alt: string | null | undefined, reading: Reading): string {
  const address = safeAddress(normalizeUri(url));
  const ref = resolveFileRef(address, reading.root, undefined);
  if (ref && reading.root && imageType(ref.path)) return "";
  if (isAvatarAddress(address)) return "";
  return alt || "Image unavailable";
}

// A reference without a definition shows as it was written.
function suffixOf(node: Node): string {
  if (node.referenceType === "collapsed") return "][]";
  if (node.referenceType === "full") return `][${node.label || node.identifier}]`;
  return "]";
}

const loose = (item: Node) => (item.spread === null || item.spread === undefined ? (item.children?.length ?? 0) > 1 : item.spread);

function listItem(node: Node, parent: Node | undefined, reading: Reading): Shown {
  const results = all(node, reading);
  const spread = parent?.type === "list" ? Boolean(parent.spread) || (parent.children ?? []).some(loose) : parent ? false : loose(node);
  if (typeof node.checked === "boolean") {
    // The task box joins the first paragraph, after a blank when there is text.
    let paragraph = results[0]?.kind === "p" ? results[0] : undefined;
    if (!paragraph) results.unshift((paragraph = { text: "", kind: "p", children: 0 }));
    if ((paragraph.children ?? 0) > 0) paragraph.text = ` ${paragraph.text}`;
  }
  let out = "";
  results.forEach((child, index) => {
    if (spread || index !== 0 || child.kind !== "p") out += "\n";
    out += child.text;
  });
  const tail = results[results.length - 1];
  if (tail && (spread || tail.kind !== "p")) out += "\n";
  return element(out);
}

function table(node: Node, reading: Reading): Shown {
  // Only the cells' own text shows: the line breaks between rows and cells are dropped.
  let out = "";
  for (const row of node.children ?? []) {
    const cells = row.children ?? [];
    const count = node.align ? node.align.length : cells.length;
    for (let index = 0; index < count && index < cells.length; index++) out += joined(all(cells[index], reading));
  }
  return element(out);
}

function footnoteCall(node: Node, reading: Reading): Shown {
  const id = String(node.identifier).toUpperCase();
  const calls = reading.calls.get(id);
  if (calls === undefined) reading.order.push(id);
  reading.calls.set(id, (calls ?? 0) + 1);
  return element(String(reading.order.indexOf(id) + 1));
}

type Handler = (node: Node, parent: Node | undefined, reading: Reading, trim: boolean) => Made;

const HANDLERS = new Map<string, Handler>(Object.entries({
  root: (node, _, reading) => element(joined(all(node, reading), "\n")),
  paragraph: (node, _, reading, trim) => {
    const children = all(node, reading, trim);
    return { text: joined(children), kind: "p", children: children.length };
  },
  heading: (node, _, reading, trim) => element(joined(all(node, reading, trim))),
  emphasis: (node, _, reading, trim) => element(joined(all(node, reading, trim))),
  strong: (node, _, reading, trim) => element(joined(all(node, reading, trim))),
  delete: (node, _, reading, trim) => element(joined(all(node, reading, trim))),
  link: (node, _, reading, trim) => element(joined(all(node, reading, trim))),
  text: (node, _, __, trim) => {
    const value = trimLines(String(node.value));
    return text(trim ? trimStart(value) : value);
  },
  inlineCode: (node, _, __, trim) => {
    const value = (node.value ?? "").replace(/\r?\n|\r/g, " ");
    return element(trim ? trimStart(value) : value);
  },
  break: () => [element(""), text("\n")],
  code: (node) => element(node.value ? `${node.value}\n` : ""),
  thematicBreak: () => element(""),
  blockquote: (node, _, reading) => element(wrapped(all(node, reading))),
  list: (node, _, reading) => element(wrapped(all(node, reading))),
  listItem: (node, parent, reading) => listItem(node, parent, reading),
  table: (node, _, reading) => table(node, reading),
  tableRow: (node, _, reading) => element(joined(all(node, reading))),
  tableCell: (node, _, reading, trim) => element(joined(all(node, reading, trim))),
  image: (node, _, reading) => element(imageText(node.url ?? "", node.alt, reading)),
  imageReference: (node, _, reading) => {
    const definition = reading.definitions.get(String(node.identifier).toUpperCase());
    if (!definition) return [text(`![${node.alt}${suffixOf(node)}`)];
    return element(imageText(definition.url || "", node.alt, reading));
  },
  linkReference: (node, _, reading, trim) => {
    if (reading.definitions.has(String(node.identifier).toUpperCase())) return element(joined(all(node, reading, trim)));
    return [text(`[${joined(all(node, reading))}${suffixOf(node)}`)];
  },
  footnoteReference: (node, _, reading) => footnoteCall(node, reading),
  html: () => undefined,
  definition: () => undefined,
  footnoteDefinition: () => undefined,
  yaml: () => undefined,
  toml: () => undefined,
} satisfies Record<string, Handler>));

function one(node: Node, parent: Node | undefined, reading: Reading, trim: boolean): Made {
  const handle = HANDLERS.get(node.type);
  if (handle) return handle(node, parent, reading, trim);
  // Any other node: its value as text, else its children in a block.
  if ("value" in node) return text(trim ? trimStart(String(node.value)) : String(node.value));
  return element(joined(all(node, reading, trim)));
}

function collectDefinitions(node: Node, reading: Reading): void {
  const id = node.identifier === undefined ? "" : String(node.identifier).toUpperCase();
  if (node.type === "definition" && !reading.definitions.has(id)) reading.definitions.set(id, node);
  if (node.type === "footnoteDefinition" && !reading.footnotes.has(id)) reading.footnotes.set(id, node);
  for (const child of node.children ?? []) collectDefinitions(child, reading);
}

// The footnotes section: each called note in the order of its first call, with a back link per call.
function footer(reading: Reading): string | undefined {
  const contents: Shown[][] = [];
  // Notes called from inside notes join the order while it is read.
  for (let index = 0; index < reading.order.length; index++) {
    const definition = reading.footnotes.get(reading.order[index]);
    if (definition) contents[index] = all(definition, reading);
  }
  const items: Shown[] = [];
  reading.order.forEach((id, index) => {
    const content = contents[index];
    if (!content) return;
    const backs: Shown[] = [];
    for (let call = 1; call <= (reading.calls.get(id) ?? 0); call++) {
      if (backs.length > 0) backs.push(text(" "));
      backs.push(element(call > 1 ? `↩${call}` : "↩"));
    }
    const tail = content[content.length - 1];
    if (tail?.kind === "p") tail.text += ` ${joined(backs)}`;
    else content.push(...backs);
    items.push(element(wrapped(content)));
  });
  if (items.length === 0) return undefined;
  return `Footnotes\n${wrapped(items)}\n`;
}

// Outside code spans, characters that start no construct in the middle of a line (characters
// from U+0080 on included: such text only decides where emphasis may start, and there is none;
// but not the byte order mark, which the parser drops at the start).
const PLAIN_CHAR = /^[A-Za-z0-9 .,;:'"?!()/%@+=#$\u0080-\ufefe\uff00-\uffff-]*$/;
// Inside a code span on one line: anything but what could end it early or turn into other text.
const CODE_CHAR = /^[^`<\n\r\t\u0000]+$/;
// What a line may start with so that it starts no block: a letter, a digit that starts no
// ordered list, an opening quote or bracket, a code span.
const PLAIN_START = /^(?:[A-Za-z('"`\u0080-\uffff]|[0-9]+(?![0-9]*[.)]))/;

// A run of inline text with no construct but code spans of single backticks within it, each
// with no blank at either end: its text, else undefined.
function inlineText(run: string): string | undefined {
  const parts = run.split("`");
  // Parts at odd places are code spans: they come in pairs.
  if (parts.length % 2 === 0) return undefined;
  for (let index = 0; index < parts.length; index++) {
    const part = parts[index];
    if (index % 2 === 1) {
      if (!CODE_CHAR.test(part) || part.startsWith(" ") || part.endsWith(" ")) return undefined;
    } else if (!PLAIN_CHAR.test(part) || (part === "" && index > 0 && index < parts.length - 1)) {
      // Two backticks side by side would be one run of two.
      return undefined;
    }
  }
  return parts.length === 1 ? run : parts.join("");
}

// A line of inline text that starts no block and ends without a blank (no hard break).
function lineText(line: string): string | undefined {
  return PLAIN_START.test(line) && !line.endsWith(" ") ? inlineText(line) : undefined;
}

// Paragraphs, a line apart as the lines of one paragraph are.
function paragraphsText(markdown: string): string | undefined {
  let out = "";
  for (let start = 0; start <= markdown.length; ) {
    let end = markdown.indexOf("\n", start);
    if (end < 0) end = markdown.length;
    if (end > start) {
      const text = lineText(markdown.slice(start, end));
      if (text === undefined) return undefined;
      if (out !== "") out += "\n";
      out += text;
    }
    start = end + 1;
  }
  return out;
}

// The lines of a block that ends with empty lines only, or undefined.
function blockLines(markdown: string): string[] | undefined {
  const lines = markdown.split("\n");
  while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  return lines.length > 0 && !lines.includes("") ? lines : undefined;
}

const ITEM = /^(?:([-+*])|[0-9]{1,9}([.)])) (.*)$/;

// A tight list of one-line items with the same bullet or delimiter: each item's line between line breaks.
function listText(markdown: string): string | undefined {
  if (!LIST_START.test(markdown)) return undefined;
  const lines = blockLines(markdown);
  if (!lines) return undefined;
  let marker: string | undefined;
  let out = "\n";
  for (const line of lines) {
    const item = ITEM.exec(line);
    const kind = item?.[1] ?? item?.[2];
    if (!item || (marker !== undefined && kind !== marker)) return undefined;
    marker = kind;
    const text = lineText(item[3]);
    if (text === undefined) return undefined;
    out += `${text}\n`;
  }
  return out;
}

const DELIMITER_CELL = /^ *:?-+:? *$/;
const spacesTrimmed = (cell: string) => cell.replace(/^ +| +$/g, "");

// A table whose rows all start and end with a pipe: its cells' text alone, past the header's count dropped.
function tableText(markdown: string): string | undefined {
  if (markdown[0] !== "|" || markdown.includes("\\")) return undefined;
  const lines = blockLines(markdown);
  if (!lines || lines.length < 2) return undefined;
  const rows: string[][] = [];
  for (const line of lines) {
    if (line.length < 2 || line[0] !== "|" || !line.endsWith("|")) return undefined;
    rows.push(line.slice(1, -1).split("|"));
  }
  const [head, delimiter] = rows;
  if (delimiter.length !== head.length || !delimiter.every((cell) => DELIMITER_CELL.test(cell))) return undefined;
  let out = "";
  for (let index = 0; index < rows.length; index++) {
    if (index === 1) continue;
    const row = rows[index];
    // A row that reads as a delimiter row too is left to the parser.
    if (row.every((cell) => DELIMITER_CELL.test(cell))) return undefined;
    for (let cell = 0; cell < head.length && cell < row.length; cell++) {
      const text = inlineText(spacesTrimmed(row[cell]));
      if (text === undefined) return undefined;
      out += text;
    }
  }
  return out;
}

/**
 * The page text of a reply without parsing it, for the simplest ones: paragraphs alone, a tight
 * list of one-line items, or a table, of text with no construct but code spans. Their lines start
 * with a letter (or another character that starts no block) and end without a blank, code spans
 * have single backticks and no blank at either end, and no character outside them could start
 * emphasis, a link, an escape, a reference, raw HTML or a table. Addresses written out become
 * links of the same text. Undefined for any other reply.
 */
function plainText(markdown: string): string | undefined {
  return paragraphsText(markdown) ?? listText(markdown) ?? tableText(markdown);
}

/** The text of a reply as the page shows it, in the folder `root` (project images show no text while they load). */
export function markdownPageText(markdown: string, root: string | undefined): string {
  const plain = plainText(markdown);
  if (plain !== undefined) return plain;
  const tree = markdownSyntax(markdown) as unknown as Node;
  const reading: Reading = { root, definitions: new Map(), footnotes: new Map(), order: [], calls: new Map() };
  // Definitions of either kind are only written as "[label]:".
  if (markdown.includes("]:")) collectDefinitions(tree, reading);
  const body = (one(tree, undefined, reading, false) as Shown).text;
  const notes = footer(reading);
  return notes === undefined ? body : `${body}\n${notes}`;
}

const LIST_START = /^(?:[-+*]|[0-9]{1,9}[.)])(?:[ \t]|$)/;
const FENCE_OPEN = /^(`{3,}|~{3,})(.*)$/;
const FENCE_CLOSE = /^(`{3,}|~{3,})[ \t]*$/;

// True when every run of three or more backticks or tildes starts a line: then a line that starts
// with one is the only kind that can open or close a fence, and only outside other blocks.
function fencesAtLineStarts(markdown: string): boolean {
  for (const mark of ["```", "~~~"]) {
    for (let at = markdown.indexOf(mark); at >= 0; at = markdown.indexOf(mark, at + 1)) {
      let start = at;
      while (start > 0 && markdown[start - 1] === mark[0]) start--;
      if (start > 0 && markdown[start - 1] !== "\n") return false;
    }
  }
  return true;
}

/**
 * A reply cut into runs of whole top-level blocks whose page texts, joined by line breaks, are
 * the reply's page text, so each can be read alone. A cut comes before a line that starts in its
 * first column after a blank line, outside fenced code: every block before it has ended there,
 * and no later text changes how it parses. Not before a list item or a quote, which could carry
 * on the block before, unless that is a fence. A text with definitions (which reach across the
 * text), raw HTML (whose blocks may hold blank lines), carriage returns, a byte order mark (which
 * the parser drops at the start of a text only) or fence marks anywhere but at the start of a
 * line stays whole.
 */
export function markdownBlocks(markdown: string): string[] {
  if (!cuttable(markdown)) return [markdown];
  return scanBlocks(markdown).blocks;
}

function cuttable(markdown: string): boolean {
  return !(markdown.includes("]:") || markdown.includes("<") || markdown.includes("\r") || markdown.includes("\ufeff")) && fencesAtLineStarts(markdown);
}

// A line that may start a block after a blank line without carrying on the block before it.
function startsAlone(line: string): boolean {
  const first = line[0];
  return first !== undefined && first !== " " && first !== "\t" && first !== ">" && !LIST_START.test(line);
}

function scanBlocks(markdown: string): { blocks: string[]; fenceOpen: boolean } {
  const blocks: string[] = [];
  let from = 0;
  let held = false;
  let fence: string | undefined;
  let blank = false;
  let afterFence = false;
  for (let start = 0; start < markdown.length; ) {
    let end = markdown.indexOf("\n", start);
    if (end < 0) end = markdown.length;
    const line = markdown.slice(start, end);
    const first = line[0];
    if (fence !== undefined) {
      const close = first === fence[0] ? FENCE_CLOSE.exec(line) : null;
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length) {
        fence = undefined;
        afterFence = true;
      }
    } else if (/^[ \t]*$/.test(line)) {
      blank = true;
    } else {
      if (held && blank && (afterFence ? first !== " " && first !== "\t" && first !== ">" : startsAlone(line))) {
        blocks.push(markdown.slice(from, start));
        from = start;
      }
      held = true;
      blank = false;
      afterFence = false;
      const open = first === "`" || first === "~" ? FENCE_OPEN.exec(line) : null;
      // A backtick fence's info holds no backtick (else the line is a paragraph's).
      if (open && !(first === "`" && open[2].includes("`"))) fence = open[1];
    }
    start = end + 1;
  }
  blocks.push(markdown.slice(from));
  return { blocks, fenceOpen: fence !== undefined };
}

// A block that reads the same after another one and a blank line as it reads alone, and that
// ends so that the next one reads alone too.
function joinable(block: string): boolean {
  const end = block.indexOf("\n");
  return startsAlone(end < 0 ? block : block.slice(0, end)) && cuttable(block) && !scanBlocks(block).fenceOpen;
}

/**
 * The page texts of blocks from `markdownBlocks` (of one reply or several), as each reads
 * alone. Paragraphs alone are read without parsing; the other blocks are parsed together where
 * they can be, one after another with a blank line between, and the parsed blocks shared out by
 * where they start: each parse costs the same setting up, whatever its length.
 */
export function blocksPageTexts(blocks: readonly string[], root: string | undefined): string[] {
  const pages = blocks.map((block) => plainText(block));
  let joined = "";
  const starts: number[] = [];
  const members: number[] = [];
  blocks.forEach((block, index) => {
    if (pages[index] !== undefined) return;
    if (!joinable(block)) {
      pages[index] = markdownPageText(block, root);
      return;
    }
    starts.push(joined.length);
    members.push(index);
    joined += `${block}\n\n`;
  });
  if (members.length === 1) pages[members[0]] = markdownPageText(blocks[members[0]], root);
  if (members.length > 1) {
    const tree = markdownSyntax(joined) as unknown as Node & { children: (Node & { position?: { start: { offset?: number } } })[] };
    const reading: Reading = { root, definitions: new Map(), footnotes: new Map(), order: [], calls: new Map() };
    const texts: string[][] = members.map(() => []);
    let member = 0;
    for (const child of tree.children) {
      const offset = child.position?.start.offset ?? 0;
      while (member + 1 < starts.length && offset >= starts[member + 1]) member++;
      const made = one(child, tree, reading, false);
      if (made !== undefined) for (const shown of Array.isArray(made) ? made : [made]) texts[member].push(shown.text);
    }
    members.forEach((index, at) => (pages[index] = texts[at].join("\n")));
  }
  return pages as string[];
}
