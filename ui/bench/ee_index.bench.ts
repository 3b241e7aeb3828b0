// @vitest-environment node
// The design index reader on a large board, as the index worker runs it. The board comes from
// bench/ee_index_bench.py (BRINDLEX_EE_INDEX_BOARD), which times kicad-cli on the same file;
// without it these benchmarks are skipped.

import { readFileSync } from "node:fs";
import { bench, describe } from "vitest";
import { indexDesign } from "../electrical/index/designIndex";
import { readSexpr } from "../electrical/index/sexpr";

const path = process.env.BRINDLEX_EE_INDEX_BOARD;
const bytes = path ? new Uint8Array(readFileSync(path)) : new Uint8Array();
const text = path ? new TextDecoder().decode(bytes) : "";

describe.skipIf(!path)(`a generated board (${(bytes.length / 1e6).toFixed(1)} MB)`, () => {
  bench(
    "indexDesign (decode, read, parts and pads)",
    () => {
      const answer = indexDesign(bytes, false);
      if ("problem" in answer) throw new Error(answer.problem);
    },
    { iterations: 5, time: 0 },
  );
  bench(
    "readSexpr alone",
    () => {
      if (!readSexpr(text).ok) throw new Error("unreadable");
    },
    { iterations: 5, time: 0 },
  );
});
