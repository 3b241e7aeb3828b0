import type { Root, RootContent } from "hast";
import { describe, expect, it } from "vitest";
import { markdownTree } from "./markdown";
import { joinedChildren, markdownPieces, type MarkdownPieces } from "./markdownPieces";

// A tree without source positions: pieces are parsed from parts of the text, so only their
// offsets may differ from the whole text's tree.
function shape(nodes: RootContent[]): unknown {
  return JSON.parse(JSON.stringify(nodes, (key, value) => (key === "position" ? undefined : value)));
}

const whole = (text: string) => shape(markdownTree(text).children);

// Replies that mix every block kind, including those that reach across blank lines.
const SAMPLES: Record<string, string> = {
  mixed:
    "## Plan\n\nFirst paragraph with `code` and **bold**.\n\n- one\n- two\n\n```ts\nconst a = 1;\n\nconst b = 2;\n```\n\n1. step\n2. step\n\n> quoted\n\n---\n\nLast line.\n",
  "loose list across blank lines": "- a\n\n- b\n\n- c\n\nafter\n\n* other\n\n  continued paragraph\n\nend\n",
  "list item continued after a blank": "1. first\n\n   more of the first\n\n       indented code in the item\n\n2. second\n\ndone\n",
  "fence inside a list item": "- item\n\n  ```\n  code\n\nfoo\n  ```\n\nstill code?\n\n```\nreal\n```\n\nafter\n",
  "tilde and long fences": "~~~~py\nx = 1\n\n~~~\n\ny\n~~~~\n\ntext\n\n````\n```\n\n````\n\nend\n",
  "unclosed fence": "Before\n\n```js\nlet a;\n\nlet b;\n\nlet c;\n",
  "indented code": "Para\n\n    code one\n\n    code two\n\nPara two\n",
  "blockquote with blank lines": "> a\n>\n> b\n\n> c\n\nd\n\n> e\nlazy\n\nf\n",
  "html blocks across blank lines": "<pre>\nkeep\n\nthis\n</pre>\n\nafter\n\n<!-- a\n\ncomment -->\n\nend <b>x</b>\n\n<div>\nblock\n\nnext\n",
  "tables": "| a | b |\n|---|---|\n| 1 | 2 |\n\ntext\n\n| c |\n|---|\n| 3 |\n\nend\n",
  "setext headings": "Title\n=====\n\nSub\n---\n\npara\n\n---\n\nafter rule\n",
  "reference defined later": "See [the docs][d] and [^1].\n\nMore text.\n\n[d]: https://example.com/docs\n\n[^1]: A footnote.\n",
  "task list and strikethrough": "- [ ] todo\n- [x] done\n\n~~gone~~ and https://example.com/auto\n\nend\n",
  "windows line breaks and tabs": "a\r\n\r\n\tcode\r\n\r\nb\r\n\r\n- c\r\n",
  "headings and rules": "# A\n\n## B\n\n***\n\n### C\ntext\n\n#\n\n#not heading\n\nend\n",
};

// The text arriving in pieces of these sizes, as a streaming reply does.
function stream(text: string, step: number): MarkdownPieces[] {
  const states: MarkdownPieces[] = [];
  let pieces: MarkdownPieces | undefined;
  for (let end = Math.min(step, text.length); ; end = Math.min(end + step, text.length)) {
    pieces = markdownPieces(pieces, text.slice(0, end), markdownTree);
    states.push(pieces);
    if (end === text.length) break;
  }
  return states;
}

describe("markdownPieces", () => {
  it.each(Object.entries(SAMPLES))("%s: every streamed prefix joins to the whole text's tree", (_, text) => {
    for (const step of [1, 3, 7]) {
      for (const pieces of stream(text, step)) {
        expect(shape(joinedChildren(pieces)), JSON.stringify(pieces.text)).toEqual(whole(pieces.text));
      }
    }
  });

  it("keeps finished blocks while a reply grows and parses only the rest", () => {
    const parsed: string[] = [];
    const parse = (text: string): Root => {
      parsed.push(text);
      return markdownTree(text);
    };
    const first = markdownPieces(undefined, "One.\n\nTwo.\n\nThr", parse);
    expect(first.frozen).toHaveLength(1);
    expect(first.frozenLength).toBe("One.\n\n".length);
    const second = markdownPieces(first, "One.\n\nTwo.\n\nThree.\n\nFo", parse);
    expect(second.frozen[0]).toBe(first.frozen[0]);
    expect(parsed.at(-1)).toBe("Two.\n\nThree.\n\nFo");
    expect(markdownPieces(second, second.text, parse)).toBe(second);
  });

  it("starts over when the text changes before its end", () => {
    const first = markdownPieces(undefined, "One.\n\nTwo.\n\nThree\n", markdownTree);
    const edited = markdownPieces(first, "Uno.\n\nTwo.\n\nThree\n", markdownTree);
    expect(edited.frozen[0]).not.toBe(first.frozen[0]);
    expect(shape(joinedChildren(edited))).toEqual(whole(edited.text));
  });

  it("does not cut before a block whose first line is still arriving", () => {
    // "#" alone is an empty heading; "#x" is a paragraph: the line decides once it is whole.
    const pieces = markdownPieces(undefined, "Para\n\n#", markdownTree);
    expect(pieces.frozen).toHaveLength(0);
  });

  it("parses a text with a definition whole", () => {
    const pieces = markdownPieces(undefined, "[a][x]\n\ntext\n\n[x]: /y\n\nmore\n", markdownTree);
    expect(pieces.frozen).toHaveLength(0);
  });
});
