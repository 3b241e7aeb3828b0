// The page text read from the Markdown syntax tree against the same text read from the element
// tree the page renders (the reading that the find tests hold equal to the mounted page), over
// constructs where the two conversions could part and over many documents mixed from them.

import type { ElementContent, Root } from "hast";
import { describe, expect, it } from "vitest";
import { imageType, isAvatarAddress, resolveFileRef } from "../../shell/markdown/fileRefs";
import { markdownTree, textOfNode } from "../../shell/markdown/markdown";
import { blocksPageTexts, markdownBlocks, markdownPageText } from "./pageText";

const ROOT = "/work/app";
const TABLE_PARTS = new Set(["table", "tbody", "thead", "tfoot", "tr"]);
const BLANK = /^[ \t\n\f\r]*$/;

// The element tree's text as the element table shows it.
function elementText(node: Root | ElementContent, root: string | undefined, parent: string | undefined, out: string[]): void {
  if (node.type === "text") {
    if (!(parent && TABLE_PARTS.has(parent) && BLANK.test(node.value))) out.push(node.value);
    return;
  }
  if (node.type === "element") {
    if (node.tagName === "code") {
      out.push(textOfNode(node));
      return;
    }
    if (node.tagName === "img") {
      const address = typeof node.properties.src === "string" ? node.properties.src : "";
      const alt = typeof node.properties.alt === "string" ? node.properties.alt : "";
      const ref = resolveFileRef(address, root, undefined);
      if (ref && root && imageType(ref.path)) return;
      if (isAvatarAddress(address)) return;
      out.push(alt || "Image unavailable");
      return;
    }
    for (const child of node.children) elementText(child, root, node.tagName, out);
    return;
  }
  if (node.type === "root") for (const child of node.children) elementText(child as ElementContent, root, undefined, out);
}

function viaElements(markdown: string, root: string | undefined): string {
  const out: string[] = [];
  elementText(markdownTree(markdown, false), root, undefined, out);
  return out.join("");
}

const CASES = [
  "",
  "plain words\n\nand a second paragraph\n",
  "trailing blanks   \nnext line\t\n  indented continuation",
  "hard break  \n` code after a break `\n\nhard\\\n   *emphasis after a break*\n\nbreak  \n  [link](x) after",
  "break  \n   ![alt](https://example.com/i.png) image after a break\n\nbreak\\\n  <b>html after a break</b>",
  "break  \n` lead` code\n\nbreak  \n[  spaced link](x) and\\\n[ \tspaced reference][r]\n\n[r]: y",
  "windows\r\nline\r\nendings  \r\nwith a break\r\n\r\nand `code\r\nacross` lines\rold mac",
  "# ATX heading ##\n\nSetext one\n===\n\nSetext two\n---\n\n***\n\n___",
  "- tight\n- list\n  - nested\n  - items\n\n1. ordered\n2. list\n\n7) starts at seven",
  "- loose\n\n- list\n\n  with a second paragraph\n\n- end",
  "- [x] done\n- [ ] open\n- [ ]\n- [x] \n\n  second paragraph of a task",
  "- [ ] loose task\n\n- [x] another\n\n  > quoted inside",
  "- item\n\n      indented code in an item\n\n- ```\n  fenced in an item\n  ```",
  "* [ ] task with a list\n  - inner\n* ![task image](shot.png)\n* [ ] ![](avatar)",
  "> quote\n> more\n\n>\n\n> - list in quote\n> > nested quote",
  "```\n```\n\n```js extra meta\nconst a = 1;\n```\n\n~~~\ntilde\n~~~\n\n    indented\n\tcode with tab",
  "| a | b |\n|---|:-:|\n| one | two | three past the header |\n| only one |\n|  | empty first |\n| `x \\| y` | **bold** <i>html</i> |",
  "| single |\n|---|\n| row |\n\ntext after the table\n\n| h |\n|---|",
  "Raw <span class=\"x\">inline</span> html and <!-- a comment -->\n\n<div>\nblock html\n\nafter</div>\n\n<pre>\n  kept\n\n</pre>",
  "- <b>html in an item</b>\n\n> <i>html in a quote</i>\n\n| <u>cell</u> |\n|---|",
  "Entities &amp; &copy; &#x41; &#65; &nosuch; and escapes \\* \\_ \\` \\\\ \\[",
  "Autolinks <https://example.com/a> <mailto:a@b.c> www.example.com and http://x.org/y?z and someone@example.com.",
  "~~struck~~ ~single~ **strong** __also__ *em* _em_ ***both*** a_b_c 2*3*4",
  "[inline](https://example.com \"title\") [empty]() [js](javascript:alert(1)) [rel](src/app.ts#L3)",
  "![project](shot.png) ![web](https://example.com/p.png) ![](https://example.com/noalt.png) ![js](javascript:x.png)",
  "![avatar](https://avatars.githubusercontent.com/u/1?v=4) ![spaced](<my shot.png>) ![unicode](bild-ü.png) ![up](../out.png)",
  "[![image in link](shot.png)](https://example.com) [text ![inner](x.gif) more](y)",
  "[full][ref] [collapsed][] [shortcut] [undefined][nope] [Ref]\n\n[ref]: https://example.com/r \"T\"\n[REF]: https://example.com/second",
  "![full image][img] ![collapsed][] ![shortcut] ![missing][none]\n\n[img]: shot.png\n[collapsed]: https://example.com/c.png\n[shortcut]: <spaced name.png>",
  "[ẞ] and [ss]\n\n[SS]: https://example.com/ss",
  "Note one[^1] and two[^two] and one again[^1].\n\n[^1]: The first note.\n[^two]: The second, with `code`.\n\n[^unused]: Never called.",
  "Block note[^b] and nested[^n].\n\n[^b]:\n    ```\n    code only\n    ```\n\n[^n]: Calls another[^m].\n\n[^m]: The inner note.",
  "Empty note[^e] twice[^e] thrice[^e].\n\n[^e]:\n\ntext",
  "Note with list[^l].\n\n[^l]: - a\n    - b\n\n  Second paragraph of the note.",
  "Heading note\n\n## Title[^h]\n\n[^h]: In a heading.\n\n| t[^h] |\n|---|",
  "nul \u0000 char and \u00a0 no-break space  \nand a line",
  "a\n\n\n\n\nb\n\n   \n\nc   ",
  "1. one\n1. two\n\n   para\n3. three\n\n- a\n+ b\n* c",
  "`` code with ` tick `` and ` padded ` and `  ` and `\nline`",
  "    \n\n\n    code after blank indented lines\n",
  "term\n: not a definition list\n\n[label]:\nhttps://example.com/next-line\n\n[label]",
  "<https://example.com/x y> <a@b> <foo:bar> <javascript:alert(1)>",
  "text with <br> tag  \nand <img src=\"x\" alt=\"raw\"> raw image",
  // Paragraphs alone, and texts that look like them.
  "I'll start with `checkout`.\n\nThe `checkout` module retries every request before it reaches `src/checkout/index.ts`, 4 attempts.\nIt's \"quoted\" (paren) 50% done; ok? yes! #tag $5 a+b=c a-b: x/y @z",
  "Links www.example.com/`x` and http://b.org/`y`z` and a@b.co`z` and (www.c.com) www.d.com. e@f.gh.",
  "2 files\n3 things\n\n10. a list\n\n2024 was\n1) another",
  "\ufeffA byte order mark first",
  "`a``b` side by side and `x` `y`\n`lead` starts a line",
  "`` two `` backticks and ` both ` blanks",
  "unicode — dash “quotes” ünïcödé 😀 \u00a0 no-break\n\n\n\nlast",
  "ends with a blank \nand `a span ` and ` another` one",
  "a `span ` and ` another` one and ` both ` ends",
  "tab\there and `tab\tin` code\n\nsetext\n=\n\nnot-a-list\n- but this is",
  "a `<b>` span and `*stars*` and `[link](x)` and `&amp;` and `\\` inside",
  "\n\nLeading blank lines\n",
  // Blocks that hold blank lines, and what follows them.
  "```\nfenced\n\nwith a blank line\n\n```\n\n- list after a fence\n\n- loose\n\n1. another list\n\ntext",
  "~~~~\n```\n\ninner marks\n~~~\n\n~~~~\n\nafter\n\n```js `x`\n\nnot a fence\n\n```\nunclosed\n\nstill code",
  "    indented\n\n    code\n\nafter the code\n\n- item\n\n  continued\n\nparagraph\n\n> quote\n\n> another quote\n\n* star\n\n* star again",
  "| a | b |\n|---|---|\n| 1 | 2 |\n\nafter the table\n\n# heading\n\n***\n\n2) item\n\n3) item",
  "- a\n  ```\n\n  in an item\n  ```\n\nafter\n\n> ```\n> quoted\n\nafter the quote",
  "  ```\nindented fence\n\n# still code\n   ```\n\nafter\n\nuse ```inline``` marks\n\n~~~\n\ncode\n",
  // Lists and tables of plain text, and texts that look like them.
  "- one\n- two `code`\n- three\n\n1. a\n2. b\n10. c `d`\n\n1. a\n2) b\n\n- a\n* b\n\n+ a\n+ b\n",
  "- a\n  b\n\n- 2024. x\n- # h\n- > q\n- * * *\n\n-   spaced\n\n1.  two\n\n- trailing \n\n* * *\n\n- [ ] box",
  "| a | b |\n|---|:-:|\n| `x` | +3 |\n| extra | cells | here |\n| one |\n\n|a|b|\n|-|-|\n|c|d|\n\n| h |\n|---|",
  "| a |\n|---|\n| \u00a0nbsp |\n\n| a | b |\n|---|\n| c |\n\n| --- |\n|---|\n| x |\n\n| a |\n|---|\n|---|\n\n| `a|b` |\n|---|\n\n| a \\| b |\n|---|",
  "| a |\n|---|\n| b\n\n| a |\n|---|\nc\n\n|||\n|-|-|\n|||\n\n| `a` `b` | c |\n| :-- | --: |\n|  | x  |",

];

describe("the page text read from the syntax tree", () => {
  it.each(CASES.map((markdown, i) => ({ i, markdown })))("is the element tree's text (case $i)", ({ markdown }) => {
    for (const root of [ROOT, undefined]) expect(markdownPageText(markdown, root)).toBe(viaElements(markdown, root));
  });

  // A text's blocks, read one by one and joined with line breaks, give the text's page text.
  const byBlocks = (markdown: string) => markdownBlocks(markdown).map((block) => markdownPageText(block, ROOT)).join("\n");

  it("is the element tree's text read block by block", () => {
    let cut = 0;
    for (const markdown of CASES) {
      expect({ markdown, text: byBlocks(markdown) }).toEqual({ markdown, text: viaElements(markdown, ROOT) });
      if (markdownBlocks(markdown).length > 1) cut++;
    }
    expect(cut).toBeGreaterThan(10);
    expect(markdownBlocks("one\n\n```\ntwo\n\nthree\n```\n\n- four\n\n- five\n\nsix\n")).toEqual(["one\n\n", "```\ntwo\n\nthree\n```\n\n", "- four\n\n- five\n\n", "six\n"]);
  });

  it("is the element tree's text over documents mixed from the cases", () => {
    // Pieces of the cases joined in many orders, with and without blank lines between them.
    const pieces = CASES.flatMap((markdown) => markdown.split(/(?<=\n)/)).filter((piece) => piece !== "");
    let seed = 7;
    const next = (below: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % below;
    };
    let blocks: string[] = [];
    for (let doc = 0; doc < 400; doc++) {
      let markdown = "";
      const length = 2 + next(10);
      for (let i = 0; i < length; i++) markdown += pieces[next(pieces.length)] + ["", "\n", "\n\n", "  \n"][next(4)];
      const text = viaElements(markdown, ROOT);
      expect({ markdown, text: markdownPageText(markdown, ROOT) }).toEqual({ markdown, text });
      expect({ markdown, text: byBlocks(markdown) }).toEqual({ markdown, text });
      // Blocks of several texts read together, each as it reads alone.
      blocks.push(...markdownBlocks(markdown));
      if (doc % 8 === 7) {
        const alone = blocks.map((block) => markdownPageText(block, ROOT));
        expect(blocksPageTexts(blocks, ROOT).map((text, i) => ({ block: blocks[i], text }))).toEqual(alone.map((text, i) => ({ block: blocks[i], text })));
        blocks = [];
      }
    }
  });
});
