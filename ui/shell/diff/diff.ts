// Reads unified-diff text as git writes it into file blocks of numbered lines, so the viewer
// needs no structured diff from the native side. A file with unresolved conflicts comes as git's
// combined diff (one prefix column per parent, "@@@" hunks): it reads the same way, numbered in
// the working-tree file and, on the old side, in the first parent that holds the line.

// Added and removed lines carry the other number as undefined: one object shape for every body
// line keeps a 100,000-line parse on V8's fast path.
export type DiffLine =
  | { t: "hunk"; text: string }
  | { t: "add"; text: string; n: number; o?: undefined }
  | { t: "del"; text: string; o: number; n?: undefined }
  | { t: "ctx"; text: string; o: number; n: number };

export interface DiffBlock {
  path: string;
  lines: DiffLine[];
  add: number;
  del: number;
  binary: boolean;
}

const SKIPPED = [
  "index ",
  "new file mode",
  "deleted file mode",
  "similarity index",
  "rename from",
  "rename to",
  "old mode",
  "new mode",
  "mode ",
  "\\ No newline",
];

const PLUS = 43;
const MINUS = 45;
const BLANK = 32;
const AT = 64;
const LETTER_D = 100;

const HUNK = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@(.*)$/;
// "@@@ -1,5 -1,4 +1,9 @@@ text": one "-" range per parent, one "@" more than parents.
const COMBINED_HUNK = /^(@{3,}) ((?:-\d+(?:,\d+)? )+)\+(\d+)(?:,\d+)? \1(.*)$/;

// git ends the name with a tab when it holds a blank, so that patch tools can find its end.
function headerPath(line: string, prefix: string): string | undefined {
  const rest = line.endsWith("\t") ? line.slice(0, -1) : line;
  if (rest === "/dev/null") return undefined;
  return rest.startsWith(prefix) ? rest.slice(prefix.length) : rest;
}

export function parseDiff(text: string): DiffBlock[] {
  const blocks: DiffBlock[] = [];
  let block: DiffBlock | undefined;
  let oldLine = 0;
  let newLine = 0;
  // A combined diff's old line numbers, one per parent (empty for a plain diff).
  let parents: number[] = [];
  const start = (path: string) => {
    block = { path, lines: [], add: 0, del: 0, binary: false };
    blocks.push(block);
    parents = [];
  };
  // A body line of a combined diff: "-" in a column, the line is that parent's and not the
  // result's; otherwise it is the result's, and a "+" says some parent lacks it.
  const combinedLine = (current: DiffBlock, line: string) => {
    const count = parents.length;
    const marks = line.slice(0, count);
    const text = line.slice(count);
    if (marks.includes("-")) {
      let o = 0;
      for (let i = 0; i < count; i++) {
        if (marks[i] !== "-") continue;
        if (o === 0) o = parents[i];
        parents[i]++;
      }
      current.lines.push({ t: "del", text, o, n: undefined });
      current.del++;
      return;
    }
    for (let i = 0; i < count; i++) if (marks[i] !== "+") parents[i]++;
    if (marks.includes("+")) {
      current.lines.push({ t: "add", text, o: undefined, n: newLine++ });
      current.add++;
    } else {
      current.lines.push({ t: "ctx", text, o: parents[0] - 1, n: newLine++ });
    }
  };
  // Lines are read in place (no split): a body line costs one slice, its text without the prefix.
  for (let pos = 0; pos <= text.length; ) {
    let end = text.indexOf("\n", pos);
    if (end < 0) end = text.length;
    const at = pos;
    pos = end + 1;
    const first = at < end ? text.charCodeAt(at) : -1;
    // Fast path for the body of a hunk, which is nearly every line of a large diff. None of the
    // header prefixes below begins with "+", "-" or a blank, except "+++ " and "--- ", which are
    // headers only before a block's first line.
    if (block && block.lines.length > 0) {
      if (parents.length > 0 && (first === PLUS || first === MINUS || first === BLANK)) {
        combinedLine(block, text.slice(at, end));
        continue;
      }
      if (first === PLUS) {
        block.lines.push({ t: "add", text: text.slice(at + 1, end), o: undefined, n: newLine++ });
        block.add++;
        continue;
      }
      if (first === MINUS) {
        block.lines.push({ t: "del", text: text.slice(at + 1, end), o: oldLine++, n: undefined });
        block.del++;
        continue;
      }
      if (first === BLANK || first === -1) {
        block.lines.push({ t: "ctx", text: text.slice(at + 1, end), o: oldLine++, n: newLine++ });
        continue;
      }
    }
    const line = text.slice(at, end);
    if (first === LETTER_D && line.startsWith("diff --git ")) {
      const at = line.indexOf(" b/");
      start(at >= 0 ? line.slice(at + 3) : line.slice(11));
      continue;
    }
    if (first === LETTER_D && (line.startsWith("diff --cc ") || line.startsWith("diff --combined "))) {
      start(line.slice(line.indexOf(" ", 5) + 1));
      continue;
    }
    if (!block) {
      if (!line.startsWith("--- ") && !line.startsWith("@@")) continue;
      start("");
    }
    const current = block!;
    if (current.lines.length === 0) {
      if (line.startsWith("+++ ")) {
        const path = headerPath(line.slice(4), "b/");
        if (path !== undefined) current.path = path;
        continue;
      }
      if (line.startsWith("--- ")) {
        const path = headerPath(line.slice(4), "a/");
        if (path !== undefined && current.path === "") current.path = path;
        continue;
      }
    }
    if (line.startsWith("Binary files")) {
      current.binary = true;
      continue;
    }
    if (SKIPPED.some((prefix) => line.startsWith(prefix))) continue;
    const hunk = first === AT ? HUNK.exec(line) : null;
    const combined = first === AT && !hunk ? COMBINED_HUNK.exec(line) : null;
    if (hunk) {
      oldLine = Number(hunk[1]);
      newLine = Number(hunk[2]);
      parents = [];
      current.lines.push({ t: "hunk", text: hunk[3].trim() });
    } else if (combined) {
      parents = combined[2].trim().split(" ").map((range) => Number(range.slice(1).split(",")[0]));
      newLine = Number(combined[3]);
      current.lines.push({ t: "hunk", text: combined[4].trim() });
    } else if (parents.length > 0 && (first === PLUS || first === MINUS || first === BLANK)) {
      combinedLine(current, line);
    } else if (first === PLUS) {
      current.lines.push({ t: "add", text: line.slice(1), n: newLine++ });
      current.add++;
    } else if (first === MINUS) {
      current.lines.push({ t: "del", text: line.slice(1), o: oldLine++ });
      current.del++;
    } else if (first === BLANK || (line === "" && current.lines.length > 0)) {
      current.lines.push({ t: "ctx", text: line.slice(1), o: oldLine++, n: newLine++ });
    }
  }
  for (const entry of blocks) {
    let end = entry.lines.length;
    while (end > 0) {
      const last = entry.lines[end - 1];
      if (last.t !== "ctx" || last.text !== "") break;
      end--;
    }
    entry.lines.length = end;
  }
  return blocks;
}
