// parseDiff of a 100,000-line diff (20 files of 5,000 lines: hunks, context, added and removed
// lines) against a plain split of the same text into lines, side by side in one run.
// Run: npx vitest bench --run git/bench   (goal: parseDiff at most 4× the split)

import { bench, describe } from "vitest";
import { parseDiff } from "../../shell/diff/diff";

function bigDiff(files = 20, linesPerFile = 5000): string {
  const out: string[] = [];
  for (let f = 0; f < files; f++) {
    out.push(`diff --git a/src/file${f}.ts b/src/file${f}.ts`, `index 1234567..89abcde 100644`, `--- a/src/file${f}.ts`, `+++ b/src/file${f}.ts`);
    for (let i = 0; out.length < (f + 1) * linesPerFile; i++) {
      if (i % 40 === 0) out.push(`@@ -${i + 1},30 +${i + 1},30 @@ export function part${i}() {`);
      else if (i % 7 === 0) out.push(`-  const value${i} = compute(${i}, "old text of the line");`);
      else if (i % 5 === 0) out.push(`+  const value${i} = compute(${i}, "new text of the line");`);
      else out.push(`   return someCall(argument${i}, anotherArgument, "context line ${i}");`);
    }
  }
  return out.join("\n") + "\n";
}

const text = bigDiff();

describe("100,000-line diff", () => {
  bench("line split", () => {
    const lines = text.split("\n");
    if (lines.length < 100_000) throw new Error("short");
  });
  bench("parseDiff", () => {
    const blocks = parseDiff(text);
    if (blocks.length !== 20) throw new Error("wrong");
  });
});
