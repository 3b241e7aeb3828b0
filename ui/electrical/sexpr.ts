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

// One token per match, tried in this order: a quoted string (a backslash escapes any character),
// "(", ")", a comment to the end of the line, an atom, a white space run, a lone quote.
const TOKEN = /"((?:[^"\\]|\\[\s\S])*)"|(\()|(\))|;[^\n]*|([^\s()";]+)|\s+|(")/y;
const ESCAPE = /\\([\s\S])/g;
const ESCAPES: Record<string, string> = { n: "\n", t: "\t", r: "\r", '"': '"', "\\": "\\" };

function unescape(body: string): string {
  if (body.indexOf("\\") < 0) return body;
  return body.replace(ESCAPE, (pair, c: string) => ESCAPES[c] ?? pair);
}

export function readSexpr(text: string): Read<SList> {
  if (text.length > SEXPR_LIMITS.length) return { ok: false, error: SEXPR_ERRORS.tooLarge };
  const stack: SList[] = [];
  const top: SNode[] = [];
  let current: SList | undefined;
  let tokens = 0;
  TOKEN.lastIndex = 0;
  while (TOKEN.lastIndex < text.length) {
    if (++tokens > SEXPR_LIMITS.tokens || stack.length > SEXPR_LIMITS.depth) return { ok: false, error: SEXPR_ERRORS.limit };
    const m = TOKEN.exec(text);
    // Every character starts one of the alternatives, so a match always comes; kept as a guard.
    if (m === null) return { ok: false, error: SEXPR_ERRORS.incomplete };
    if (m[2] !== undefined) {
      const list: SList = [];
      if (current) current.push(list);
      else top.push(list);
      stack.push(list);
      current = list;
    } else if (m[3] !== undefined) {
      if (!stack.length) return { ok: false, error: SEXPR_ERRORS.unexpectedClose };
      stack.pop();
      current = stack[stack.length - 1];
    } else if (m[4] !== undefined) {
      (current ?? top).push(m[4]);
    } else if (m[1] !== undefined) {
      (current ?? top).push(unescape(m[1]));
    } else if (m[5] !== undefined) {
      return { ok: false, error: SEXPR_ERRORS.unfinishedString };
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
