// Test support: the thread that feeds one reader its mutated cases (bundled and started by
// mutationRun.ts). Before each read it writes the case's index and start time into the shared
// clock, so that the starting thread can name the case it had to stop for taking too long or
// for running out of memory; it posts each fault as it happens and its figures at the end.

import { parentPort, workerData } from "node:worker_threads";
import { mutate } from "./mutate";
import { TARGETS, type ReaderName, type Target } from "./readerTargets";

/** A read's bounds: `ms` plus `msPerMB` for each MiB of its input, and the thread's heap. */
export type Bounds = { ms: number; msPerMB: number; memoryMb: number };
export const timeBound = (bounds: Bounds, bytes: number) => Math.round(bounds.ms + (bounds.msPerMB * bytes) / 1048576);

export type WorkerCase = { source: number; seed: number };
export type WorkerInput = {
  reader: ReaderName;
  sources: { name: string; bytes: Uint8Array }[];
  cases: WorkerCase[];
  first: number;
  bounds: Bounds;
  /** Int32 [0]: the case being read (-1 between cases); Float64 [1]: its start and [2] its time
   * bound, in ms. */
  clock: SharedArrayBuffer;
};
export type WorkerFault = { index: number; fault: string; ms?: number };
export type WorkerMessage =
  | { fault: WorkerFault }
  | { done: { cases: number; read: number; problems: number; ms: number; slowest: { index: number; ms: number; bound: number } } };

const input = workerData as WorkerInput;
const target: Target = TARGETS[input.reader];
const index = new Int32Array(input.clock, 0, 1);
const clock = new Float64Array(input.clock, 8, 2);
const post = (message: WorkerMessage) => parentPort!.postMessage(message);

let current = -1;
const stray = (kind: string) => (error: unknown) => {
  post({ fault: { index: current, fault: `${kind}: ${describe(error)}` } });
};
process.on("unhandledRejection", stray("unhandled rejection"));
process.on("uncaughtException", stray("uncaught exception"));

function describe(error: unknown): string {
  if (error instanceof Error) {
    // The innermost function, without the bundle's temporary path.
    const frame = /^\s*at (\S+) \(/m.exec(error.stack ?? "")?.[1];
    return `${error.name}: ${error.message.slice(0, 300)}${frame ? ` (in ${frame})` : ""}`;
  }
  return `a thrown ${typeof error}: ${String(error).slice(0, 300)}`;
}

async function main() {
  let read = 0;
  let problems = 0;
  let total = 0;
  let slowest = { index: -1, ms: 0, bound: 0 };
  for (let i = input.first; i < input.cases.length; i++) {
    const { source, seed } = input.cases[i];
    const { bytes } = mutate(input.sources[source].bytes, seed, target.profile);
    const bound = timeBound(input.bounds, bytes.length);
    current = i;
    clock[0] = Date.now();
    clock[1] = bound;
    Atomics.store(index, 0, i);
    const t0 = performance.now();
    try {
      const outcome = await target.run(bytes);
      if ("problem" in outcome) {
        problems++;
        if (!target.own(outcome.problem)) post({ fault: { index: i, fault: `a problem text that is not the reader's: ${JSON.stringify(outcome.problem.slice(0, 300))}` } });
      } else read++;
    } catch (error) {
      post({ fault: { index: i, fault: `threw ${describe(error)}` } });
    }
    let ms = performance.now() - t0;
    if (ms > bound) {
      // A pause of the collector or of a loaded machine is not the reader's: a slow read counts
      // when it is slow again.
      clock[0] = Date.now();
      const t1 = performance.now();
      try {
        await target.run(bytes);
      } catch {
        // Reported above.
      }
      const again = performance.now() - t1;
      if (again > bound) post({ fault: { index: i, fault: `took ${Math.round(ms)} ms and ${Math.round(again)} ms, over its ${bound} ms bound`, ms } });
      ms = Math.min(ms, again);
    }
    Atomics.store(index, 0, -1);
    total += ms;
    if (ms > slowest.ms) slowest = { index: i, ms, bound };
  }
  current = -1;
  post({ done: { cases: input.cases.length - input.first, read, problems, ms: total, slowest } });
}

void main();
