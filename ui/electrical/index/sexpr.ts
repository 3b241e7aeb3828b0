// The S-expression reader for KiCad boards, schematics and netlists, shared by the design index
// worker, the viewer and the panel's routing counts.
//
//   readSexpr(text) → {ok: true, value: SList} | {ok: false, error}
//     The one top-level list; strings lose their quotes (\n \t \r \" \\ decoded), atoms stay
//     text. Limits: SEXPR_LIMITS; every error text is one of SEXPR_ERRORS.
//   head(list), child(list, name), children(list, name), text(list, index), num(list, index)
//     Small lookups over a read list.
//   countRouting(text) → {ok: true, value: {segments, vias}} | {ok: false, error}
//     The board's top-level `segment` and `arc` entries (as segments) and `via` entries.

export type SNode = string | SList;
export type SList = SNode[];
export type Read<T> = { ok: true; value: T } | { ok: false; error: string };

export const SEXPR_LIMITS = {
  /** Characters of text read at all. */
  length: 33_554_432,
  /** Tokens, white space runs and comments included. */
  tokens: 4_000_000,
  /** Lists open at once. */
  depth: 255,
};

export const SEXPR_ERRORS = {
  tooLarge: "Design is too large to index. Export a netlist with KiCad CLI.",
  limit: "Design exceeds the local indexing limit.",
  unexpectedClose: "Unexpected end of KiCad record.",
  unfinishedString: "Unfinished KiCad string.",
  incomplete: "Incomplete KiCad design.",
};

// The token classes, each a sticky pattern tried where the first character points: a quoted
// string (a backslash escapes any character), "(", ")", a comment to the end of the line, an
// atom (no white space, parentheses, quote or semicolon), a white space run; a quote that opens
// no complete string stands alone.
// Unrolled so that a long string takes no backtracking stack (an alternation inside the loop
// overflows it on a few million characters).
const STRING = /"[^"\\]*(?:\\[\s\S][^"\\]*)*"/y;
const ATOM = /[^\s()";]+/y;
const SPACE = /\s+/y;
const COMMENT = /;[^\n]*/y;
const ESCAPE = /\\([\s\S])/g;
const ESCAPES: Record<string, string> = { n: "\n", t: "\t", r: "\r", '"': '"', "\\": "\\" };

function unescape(body: string): string {
  if (body.indexOf("\\") < 0) return body;
  return body.replace(ESCAPE, (pair, c: string) => ESCAPES[c] ?? pair);
}

/** End of the token of `pattern` starting at `at` (`at` when it does not match there). */
function scan(pattern: RegExp, source: string, at: number): number {
  pattern.lastIndex = at;
  return pattern.test(source) ? pattern.lastIndex : at;
}

export function readSexpr(source: string): Read<SList> {
  if (source.length > SEXPR_LIMITS.length) return { ok: false, error: SEXPR_ERRORS.tooLarge };
  const stack: SList[] = [];
  const top: SNode[] = [];
  let current: SList = top as SList;
  let tokens = 0;
  let at = 0;
  const end = source.length;
  while (at < end) {
    if (++tokens > SEXPR_LIMITS.tokens || stack.length > SEXPR_LIMITS.depth) return { ok: false, error: SEXPR_ERRORS.limit };
    const c = source.charCodeAt(at);
    if (c === 40 /* ( */) {
      const list: SList = [];
      current.push(list);
      stack.push(list);
      current = list;
      at++;
    } else if (c === 41 /* ) */) {
      if (!stack.length) return { ok: false, error: SEXPR_ERRORS.unexpectedClose };
      stack.pop();
      current = stack.length ? stack[stack.length - 1] : (top as SList);
      at++;
    } else if (c === 34 /* " */) {
      const next = scan(STRING, source, at);
      if (next === at) return { ok: false, error: SEXPR_ERRORS.unfinishedString };
      current.push(unescape(source.slice(at + 1, next - 1)));
      at = next;
    } else if (c === 32 || c === 9 || c === 10 || c === 13) {
      at = scan(SPACE, source, at);
    } else if (c === 59 /* ; */) {
      at = scan(COMMENT, source, at);
    } else {
      const next = scan(ATOM, source, at);
      if (next === at) at = scan(SPACE, source, at);
      else {
        current.push(source.slice(at, next));
        at = next;
      }
    }
  }
  const only = top[0];
  if (stack.length || top.length !== 1 || typeof only === "string") return { ok: false, error: SEXPR_ERRORS.incomplete };
  return { ok: true, value: only };
}

export function head(list: SList): string | undefined {
  const first = list[0];
  return typeof first === "string" ? first : undefined;
}

/** The first sub-list whose head is `name`. */
export function child(list: SList, name: string): SList | undefined {
  for (let i = 1; i < list.length; i++) {
    const item = list[i];
    if (typeof item !== "string" && item[0] === name) return item;
  }
  return undefined;
}

export function children(list: SList, name: string): SList[] {
  const out: SList[] = [];
  for (let i = 1; i < list.length; i++) {
    const item = list[i];
    if (typeof item !== "string" && item[0] === name) out.push(item);
  }
  return out;
}

/** The text at `index` ("" when absent or a list). */
export function text(list: SList | undefined, index: number): string {
  const item = list?.[index];
  return typeof item === "string" ? item : "";
}

/** The number at `index` (`fallback` when absent or not a number). */
export function num(list: SList | undefined, index: number, fallback = 0): number {
  const item = list?.[index];
  if (typeof item !== "string") return fallback;
  const value = Number(item);
  return Number.isFinite(value) ? value : fallback;
}

/** Whether `word` stands as a bare element of the list (flags such as `(attr smd dnp)`). */
export function hasWord(list: SList | undefined, word: string): boolean {
  if (!list) return false;
  for (let i = 1; i < list.length; i++) if (list[i] === word) return true;
  return false;
}

export function countRouting(source: string): Read<{ segments: number; vias: number }> {
  const read = readSexpr(source);
  if (!read.ok) return read;
  let segments = 0;
  let vias = 0;
  for (let i = 1; i < read.value.length; i++) {
    const item = read.value[i];
    if (typeof item === "string") continue;
    if (item[0] === "segment" || item[0] === "arc") segments++;
    else if (item[0] === "via") vias++;
  }
  return { ok: true, value: { segments, vias } };
}
