// Test support: the thread that feeds one reader its mutated cases (bundled and started by
// mutationRun.ts). Before each read it writes the case's index and start time into the shared
// clock, so that the starting thread can name the case it had to stop for taking too long or
// for running out of memory; it posts each fault as it happens and its figures at the end.
//
// A case read over its bound is read again, and is a fault when both reads are over the bound
// after the time the thread waited for a CPU is taken off (testing/mutationTiming.ts).

import { parentPort, workerData } from "node:worker_threads";
import { mutate } from "./mutate";
import { slowFault, threadWait, type ReadTime } from "./mutationTiming";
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
/** A case read over its bound twice that is not a fault: the reads waited for a CPU. */
export type WorkerSlowMachine = { index: number; bound: number; first: ReadTime; second: ReadTime };
export type WorkerMessage =
  | { fault: WorkerFault }
  | { slowMachine: WorkerSlowMachine }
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

const now = (): ReadTime => ({ ms: performance.now(), waited: threadWait() ?? 0 });
const since = (start: ReadTime): ReadTime => {
  const end = now();
  return { ms: end.ms - start.ms, waited: end.waited - start.waited };
};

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
    const t0 = now();
    try {
      const outcome = await target.run(bytes);
      if ("problem" in outcome) {
        problems++;
        if (!target.own(outcome.problem)) post({ fault: { index: i, fault: `a problem text that is not the reader's: ${JSON.stringify(outcome.problem.slice(0, 300))}` } });
      } else read++;
    } catch (error) {
      post({ fault: { index: i, fault: `threw ${describe(error)}` } });
    }
    const first = since(t0);
    let ms = first.ms;
    if (ms > bound) {
      // A pause of the collector or of a loaded machine is not the reader's: a slow read counts
      // when it is slow again, the time its thread waited for a CPU left out.
      clock[0] = Date.now();
      const t1 = now();
      try {
        await target.run(bytes);
      } catch {
        // Reported above.
      }
      const second = since(t1);
      if (slowFault({ bound, first, second })) post({ fault: { index: i, fault: `took ${Math.round(ms)} ms and ${Math.round(second.ms)} ms, over its ${bound} ms bound`, ms } });
      else if (second.ms > bound) post({ slowMachine: { index: i, bound, first, second } });
      ms = Math.min(ms, second.ms);
    }
    Atomics.store(index, 0, -1);
    total += ms;
    if (ms > slowest.ms) slowest = { index: i, ms, bound };
  }
  current = -1;
  post({ done: { cases: input.cases.length - input.first, read, problems, ms: total, slowest } });
}

void main();
