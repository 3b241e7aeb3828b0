// @vitest-environment node
// The file readers against mutated real files: KiCad's demo boards and schematics and what
// kicad-cli makes of them, truncated, flipped, spliced, nested deep, with huge numbers and long
// strings (testing/mutate.ts). Each read must end within the time and memory bound, either read
// or refused with the reader's own text (testing/readerTargets.ts); the time bound leaves out
// the time a read waited for a CPU that other work had (testing/mutationTiming.ts). A failing
// case prints its reader, source and seed, and the entry that keeps it in
// testing/fixtures/reader-seeds.json, which the second block replays.
//
// BRINDLEX_READER_CASES sets the cases per reader, BRINDLEX_READER_SEED the first seed, and
// BRINDLEX_READER_FIGURES a file for each reader's figures as JSON (bench/ee_readers_bench.py
// runs many more cases through this file).

import { writeFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import kept from "./testing/fixtures/reader-seeds.json";
import { bundleWorker, campaign, faultLine, keptEntry, runReader, sha, type Bounds, type KeptCase, type ReaderFigures, type Source } from "./testing/mutationRun";
import { readerCorpus } from "./testing/readerCorpus";
import { READERS, type ReaderName } from "./testing/readerTargets";

const CASES = Number(process.env.BRINDLEX_READER_CASES ?? 3000);
const FIRST_SEED = Number(process.env.BRINDLEX_READER_SEED ?? 1);
// A read of the largest mutated input (6 MiB) may take 4.5 s on a loaded machine: far more is
// not the work of a linear reader.
const BOUNDS: Bounds = { ms: 1500, msPerMB: 500, memoryMb: 384 };

let corpus: Record<ReaderName, Source[]>;
let worker: { path: string; dispose: () => void };
const figures: ReaderFigures[] = [];
beforeAll(async () => {
  [corpus, worker] = await Promise.all([readerCorpus(), bundleWorker()]);
}, 180_000);
afterAll(() => {
  worker?.dispose();
  const out = process.env.BRINDLEX_READER_FIGURES;
  if (out) writeFileSync(out, JSON.stringify({ firstSeed: FIRST_SEED, bounds: BOUNDS, readers: figures, sources: Object.fromEntries(Object.entries(corpus ?? {}).map(([k, v]) => [k, v.length])) }, null, 2));
});

function report(faults: Parameters<typeof faultLine>[0][]) {
  for (const f of faults) console.error(`${faultLine(f)}\n    keep: ${JSON.stringify(keptEntry(f))}`);
  return faults.map(faultLine);
}

describe("the readers on mutated KiCad files", () => {
  it.concurrent.each(READERS)(
    "%s",
    async (reader) => {
      const sources = corpus[reader];
      expect(sources.length).toBeGreaterThan(0);
      const result = await runReader(worker.path, reader, sources, campaign(sources, CASES, FIRST_SEED), BOUNDS);
      figures.push(result);
      for (const s of result.slowMachine)
        console.warn(
          `${reader} · ${s.source} · seed ${s.seed}: took ${s.ms[0]} ms and ${s.ms[1]} ms, over its ${s.bound} ms bound, of which it waited ${s.waited[0]} ms and ${s.waited[1]} ms for a CPU: the machine's, not a fault`,
        );
      expect(report(result.faults)).toEqual([]);
      expect(result.cases).toBe(CASES);
      // Some mutations leave the file readable: the reader got past its first check.
      expect(result.read).toBeGreaterThan(0);
    },
    // Several milliseconds a case on a loaded machine, some cases far more.
    Math.max(600_000, CASES * 25),
  );
});

describe("kept cases", () => {
  it.each((kept as KeptCase[]).map((e) => [`${e.reader} · ${e.source} · seed ${e.seed} (${e.fault})`, e] as const))("%s", async (_name, entry) => {
    const sources = corpus[entry.reader];
    const at = sources.findIndex((s) => s.name === entry.source);
    expect(at, `${entry.source} is not among the ${entry.reader} sources`).toBeGreaterThanOrEqual(0);
    expect(sha(sources[at].bytes), `${entry.source} changed: the seed no longer makes the case it kept`).toBe(entry.sha);
    const result = await runReader(worker.path, entry.reader, sources, [{ source: at, seed: entry.seed }], BOUNDS);
    expect(report(result.faults)).toEqual([]);
  });
});
