// A reply's syntax tree kept in pieces, so a reply that grows while it streams re-parses only
// its last blocks. A piece ends where later text can no longer change how anything before it
// parses: before a block that starts a complete line after a blank line. There the parser has
// closed every open block, so the text before it and the text after it parse on their own
// exactly as they parse together. Link reference and footnote definitions reach across the
// whole text, so a text with one ("]:") is always parsed whole.

import type { Root, RootContent } from "hast";

export interface MarkdownPieces {
  /** The whole text these pieces were made from. */
  text: string;
  /** Leading pieces that no later text can change, in order. */
  frozen: Root[];
  /** How much of `text` the frozen pieces cover. */
  frozenLength: number;
  /** The tree of the rest of the text. */
  tail: Root;
}

type Parse = (text: string) => Root;

/** True when the line that ends just before `offset` (a line start) holds only blanks. */
function blankLineBefore(text: string, offset: number): boolean {
  if (offset < 2 || text[offset - 1] !== "\n") return false;
  for (let at = offset - 2; at >= 0; at--) {
    const char = text[at];
    if (char === "\n") return true;
    if (char !== " " && char !== "\t" && char !== "\r") return false;
  }
  return true;
}

function startOffset(node: RootContent): number | undefined {
  return node.type === "element" ? node.position?.start.offset : undefined;
}

const isBlankText = (node: RootContent | undefined) => node?.type === "text" && node.value.trim() === "";

/** The last child a piece may end before, with its offset in the text. */
function lastCut(tree: Root, text: string): { index: number; offset: number } | undefined {
  for (let index = tree.children.length - 1; index > 0; index--) {
    const offset = startOffset(tree.children[index]);
    if (offset === undefined || offset <= 0) continue;
    // The block's first line must be whole: its end can still decide what the line starts.
    if (text.indexOf("\n", offset) < 0) continue;
    if (blankLineBefore(text, offset)) return { index, offset };
  }
  return undefined;
}

function whole(text: string, parse: Parse): MarkdownPieces {
  return { text, frozen: [], frozenLength: 0, tail: parse(text) };
}

/** The pieces of `text`, reusing those of the previous text when it only grew at the end. */
export function markdownPieces(previous: MarkdownPieces | undefined, text: string, parse: Parse): MarkdownPieces {
  if (previous && previous.text === text) return previous;
  if (text.includes("]:")) return whole(text, parse);
  const reuse = previous !== undefined && text.startsWith(previous.text.slice(0, previous.frozenLength));
  const frozen = reuse ? previous.frozen : [];
  const start = reuse ? previous.frozenLength : 0;
  const rest = text.slice(start);
  const tree = parse(rest);
  const cut = lastCut(tree, rest);
  if (!cut) return { text, frozen, frozenLength: start, tail: tree };
  const before = tree.children.slice(0, cut.index);
  while (isBlankText(before[before.length - 1])) before.pop();
  return {
    text,
    frozen: [...frozen, { type: "root", children: before }],
    frozenLength: start + cut.offset,
    tail: { type: "root", children: tree.children.slice(cut.index) },
  };
}

/** The children of all pieces as one root holds them, with the line breaks between pieces. */
export function joinedChildren(pieces: MarkdownPieces): RootContent[] {
  const children: RootContent[] = [];
  for (const piece of [...pieces.frozen, pieces.tail]) {
    if (children.length > 0) children.push({ type: "text", value: "\n" });
    children.push(...piece.children);
  }
  return children;
}
