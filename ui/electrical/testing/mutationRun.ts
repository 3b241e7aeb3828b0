// Test support: runs the readers on their mutated cases, each reader on a thread of its own with
// a memory ceiling, watched from here for cases that outrun the time bound. Node only.
//
//   bundleWorker() → {path, dispose}      the worker script built from mutationWorker.ts
//   runReader(worker, reader, sources, cases, bounds) → ReaderFigures (its faults included, and
//     the cases that were slow only because the machine was busy: testing/mutationTiming.ts)
//   campaign(reader, sources, count, firstSeed) → cases: seeds firstSeed…, sources in turn
//   faultLine(fault) → one printable line; keptEntry(fault) → the fixture entry that replays it

import { createHash } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Worker } from "node:worker_threads";
import { mutate } from "./mutate";
import { HANG_FACTOR } from "./mutationTiming";
import { TARGETS, type ReaderName } from "./readerTargets";
import type { Bounds, WorkerCase, WorkerInput, WorkerMessage } from "./mutationWorker";

export type { Bounds };

export type Source = { name: string; bytes: Uint8Array };
export type Fault = { reader: ReaderName; source: string; sha: string; seed: number; steps: string[]; fault: string };
export type ReaderFigures = {
  reader: ReaderName;
  cases: number;
  read: number;
  problems: number;
  /** Time spent reading, all cases together. */
  ms: number;
  slowest: { source: string; seed: number; ms: number; bound: number } | undefined;
  faults: Fault[];
  /** Cases read over their bound twice that are not faults, as the reads spent the time waiting
   * for a CPU: the two reads' times and how much of each was waiting. */
  slowMachine: { source: string; seed: number; bound: number; ms: number[]; waited: number[] }[];
};
/** A kept case: the source by name with the start of its SHA-256, so that a changed source is
 * told apart from a reader that fails again. */
export type KeptCase = { reader: ReaderName; source: string; sha: string; seed: number; fault: string };

export const sha = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex").slice(0, 16);

export async function bundleWorker(): Promise<{ path: string; dispose: () => void }> {
  const { build } = await import("vite");
  const out = mkdtempSync(join(tmpdir(), "brindlex-reader-mutation-"));
  await build({
    configFile: false,
    logLevel: "silent",
    root: resolve(__dirname, "../.."),
    build: {
      ssr: resolve(__dirname, "mutationWorker.ts"),
      outDir: out,
      emptyOutDir: false,
      minify: false,
      target: "node20",
      rolldownOptions: { output: { entryFileNames: "mutationWorker.mjs", format: "es" } },
    },
  });
  return { path: join(out, "mutationWorker.mjs"), dispose: () => rmSync(out, { recursive: true, force: true }) };
}

export function campaign(sources: Source[], count: number, firstSeed: number): WorkerCase[] {
  return Array.from({ length: count }, (_, k) => ({ source: k % sources.length, seed: (firstSeed + k) >>> 0 }));
}

export async function runReader(worker: string, reader: ReaderName, sources: Source[], cases: WorkerCase[], bounds: Bounds): Promise<ReaderFigures> {
  const figures: ReaderFigures = { reader, cases: 0, read: 0, problems: 0, ms: 0, slowest: undefined, faults: [], slowMachine: [] };
  const fault = (index: number, text: string) => {
    const { source, seed } = cases[index];
    figures.faults.push({ reader, source: sources[source].name, sha: sha(sources[source].bytes), seed, steps: mutate(sources[source].bytes, seed, TARGETS[reader].profile).steps, fault: text });
  };
  let slowestMs = -1;
  let first = 0;
  while (first < cases.length) {
    // One thread from `first` to the end, unless a case stops it; then on from the next case.
    const stoppedAt = await new Promise<number | undefined>((done) => {
      const clock = new SharedArrayBuffer(24);
      const current = new Int32Array(clock, 0, 1);
      const [started, bound] = [new Float64Array(clock, 8, 1), new Float64Array(clock, 16, 1)];
      current[0] = -1;
      const input: WorkerInput = { reader, sources, cases, first, bounds, clock };
      const thread = new Worker(worker, { workerData: input, resourceLimits: { maxOldGenerationSizeMb: bounds.memoryMb, maxYoungGenerationSizeMb: 64 } });
      let stopped: number | undefined;
      let finished = false;
      const stop = (index: number, text: string) => {
        if (stopped !== undefined || finished) return;
        stopped = index;
        fault(index, text);
        void thread.terminate();
      };
      // A read that takes three times its bound is taken for a hang and stopped, however slow
      // the machine is.
      const watch = setInterval(() => {
        const index = Atomics.load(current, 0);
        if (index >= 0 && Date.now() - started[0] > HANG_FACTOR * bound[0]) stop(index, `still reading after ${HANG_FACTOR * bound[0]} ms (stopped)`);
      }, 50);
      thread.on("message", (message: WorkerMessage) => {
        if ("slowMachine" in message) {
          const { index, bound, first, second } = message.slowMachine;
          const { source, seed } = cases[index];
          const ms = [Math.round(first.ms), Math.round(second.ms)];
          const waited = [Math.round(first.waited), Math.round(second.waited)];
          figures.slowMachine.push({ source: sources[source].name, seed, bound, ms, waited });
          return;
        }
        if ("fault" in message) {
          if (message.fault.index >= 0) fault(message.fault.index, message.fault.fault);
          else figures.faults.push({ reader, source: "", sha: "", seed: -1, steps: [], fault: message.fault.fault });
          return;
        }
        finished = true;
        const done = message.done;
        figures.cases += done.cases;
        figures.read += done.read;
        figures.problems += done.problems;
        figures.ms += done.ms;
        if (done.slowest.index >= 0 && done.slowest.ms > slowestMs) {
          slowestMs = done.slowest.ms;
          const { source, seed } = cases[done.slowest.index];
          figures.slowest = { source: sources[source].name, seed, ms: Math.round(done.slowest.ms), bound: done.slowest.bound };
        }
      });
      thread.on("error", (error: Error & { code?: string }) => {
        const index = Atomics.load(current, 0);
        const text = error.code === "ERR_WORKER_OUT_OF_MEMORY" ? `ran out of the ${bounds.memoryMb} MB heap` : `the reading thread failed: ${error.name}: ${error.message}`;
        stop(index >= 0 ? index : first, text);
      });
      thread.on("exit", () => {
        clearInterval(watch);
        done(finished ? undefined : (stopped ?? first));
      });
    });
    if (stoppedAt === undefined) break;
    // The stopped thread's cases count; how they ended (read or refused) went with it.
    figures.cases += stoppedAt - first + 1;
    first = stoppedAt + 1;
  }
  return figures;
}

export function faultLine(f: Fault): string {
  return `${f.reader} · ${f.source} · seed ${f.seed}: ${f.fault}\n    steps: ${f.steps.join("; ")}`;
}

export function keptEntry(f: Fault): KeptCase {
  return { reader: f.reader, source: f.source, sha: f.sha, seed: f.seed, fault: f.fault };
}
