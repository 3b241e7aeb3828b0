// KiCad's text as its own windows show it. KiCad writes characters that would clash with its
// file and netlist syntax as words in braces ("/VPP{slash}MCLR"), and marks overbars,
// subscripts and superscripts as ~{…}, _{…} and ^{…}. The written form stays the name for
// matching, pin maps, exports and agents; these functions are for showing it.
//
//   kicadRuns(text) → [{text, style?}]   the characters to show, with their markup style
//   kicadDisplay(text) → string           the same as one plain string (markup dropped)

/** The words KiCad 9 writes and reads back in braces, as its ERC names such labels. An unknown
 * word, a different case or a brace never closed stays as written. */
export const KICAD_ESCAPES: Readonly<Record<string, string>> = {
  slash: "/",
  backslash: "\\",
  lt: "<",
  gt: ">",
  colon: ":",
  dblquote: '"',
  quote: "'",
  space: " ",
  tab: "\t",
  return: "\n",
  comma: ",",
  bar: "|",
  dollar: "$",
  brace: "{",
};

export type KicadStyle = "over" | "sub" | "sup";
export type KicadRun = { text: string; style?: KicadStyle };

const STYLES: Record<string, KicadStyle> = { "~": "over", _: "sub", "^": "sup" };

/** One pass from the left, as KiCad reads it: "{brace}slash}" shows as "{slash}". */
export function kicadRuns(source: string): KicadRun[] {
  const runs: KicadRun[] = [];
  let style: KicadStyle | undefined;
  let text = "";
  const flush = () => {
    if (text) runs.push(style ? { text, style } : { text });
    text = "";
  };
  for (let at = 0; at < source.length; ) {
    const char = source[at];
    if (char === "{") {
      const close = source.indexOf("}", at + 1);
      const word = close > at ? source.slice(at + 1, close) : "";
      if (Object.hasOwn(KICAD_ESCAPES, word)) {
        text += KICAD_ESCAPES[word];
        at = close + 1;
        continue;
      }
    }
    if (!style && STYLES[char] && source[at + 1] === "{" && source.indexOf("}", at + 2) > 0) {
      flush();
      style = STYLES[char];
      at += 2;
      continue;
    }
    if (style && char === "}") {
      flush();
      style = undefined;
      at++;
      continue;
    }
    text += char;
    at++;
  }
  flush();
  return runs;
}

export function kicadDisplay(source: string): string {
  if (!/[{~_^]/.test(source)) return source;
  return kicadRuns(source)
    .map((run) => run.text)
    .join("");
}
