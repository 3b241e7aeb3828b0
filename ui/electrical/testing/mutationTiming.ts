// Test support: how the mutation runs tell a reader that is slow on a case from a machine that
// is slow for the moment. A loaded machine slows a read by keeping its thread waiting for a CPU
// that other work has; Linux counts that wait for each thread. A read's own time is its
// wall-clock time less that wait, and the time bound holds for the own time: a reader out of
// proportion on the mutated bytes spends the time running and stays a fault, however loaded the
// machine. Nothing excuses a read that ran past the hang stop. Node only.
//
//   HANG_FACTOR                       a read this many times its bound is stopped as a hang
//   own(time) → ms                    a read's wall-clock time less its wait for a CPU
//   slowFault(reads) → boolean        whether a case's two reads make it the reader's fault
//   schedWait(text) → ms | undefined  the wait in the text of /proc/…/schedstat
//   threadWait() → ms | undefined     the calling thread's wait so far

import { readFileSync } from "node:fs";

/** A read still going after this many times its bound is taken for a hang and stopped. */
export const HANG_FACTOR = 3;

/** A read's wall-clock time in ms, and how much of it its thread waited for a CPU. */
export type ReadTime = { ms: number; waited: number };

/** The wall-clock time less the wait; a wait that is missing or not a number excuses nothing. */
export function own(time: ReadTime): number {
  return time.ms - (time.waited > 0 ? Math.min(time.ms, time.waited) : 0);
}

/** A case's bound and its two reads. */
export type Reads = { bound: number; first: ReadTime; second: ReadTime };

/** A case read over its bound twice is the reader's fault when the own time of both reads is
 * over the bound, or when the second ran past the hang stop, however long it waited. A case read
 * over its bound once is not. */
export function slowFault({ bound, first, second }: Reads): boolean {
  if (!(first.ms > bound && second.ms > bound)) return false;
  return second.ms > HANG_FACTOR * bound || (own(first) > bound && own(second) > bound);
}

/** The scheduler statistics of a thread are "time on a CPU, time waiting on a run queue, time
 * slices", the times in ns: the second, in ms. */
export function schedWait(text: string): number | undefined {
  const fields = text.trim().split(/\s+/);
  if (fields.length < 3 || !fields.every((f) => /^\d+$/.test(f))) return undefined;
  return Number(fields[1]) / 1e6;
}

let readable = true;

/** The time the calling thread has waited for a CPU since it started, in ms; undefined where the
 * system does not tell (not Linux, or no scheduler statistics), which leaves reads unexcused. */
export function threadWait(): number | undefined {
  if (!readable) return undefined;
  try {
    const ms = schedWait(readFileSync("/proc/thread-self/schedstat", "latin1"));
    if (ms !== undefined) return ms;
  } catch {
    // Not there.
  }
  readable = false;
  return undefined;
}
