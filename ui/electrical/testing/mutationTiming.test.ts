// @vitest-environment node
// The rule that tells a reader slow on a mutated case from a machine slow for the moment, and the
// measure of a thread's wait for a CPU it rests on.

import { availableParallelism } from "node:os";
import { Worker } from "node:worker_threads";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { HANG_FACTOR, own, schedWait, slowFault, threadWait, type ReadTime, type Reads } from "./mutationTiming";

const read = (ms: number, waited = 0): ReadTime => ({ ms, waited });

describe("slowFault", () => {
  const hang = 1500 * HANG_FACTOR;
  // [what, reads, a fault]
  const cases: [string, Reads, boolean][] = [
    ["within the bound", { bound: 1500, first: read(900), second: read(0) }, false],
    ["slow once: the second read is within", { bound: 1500, first: read(1600), second: read(1400) }, false],
    ["slow twice, no wait", { bound: 4500, first: read(5604), second: read(6471) }, true],
    ["slow twice by a millisecond", { bound: 1500, first: read(1501), second: read(1501) }, true],
    ["exactly the bound is within it", { bound: 1500, first: read(1500), second: read(1500) }, false],
    // The CI cases, and what a loaded machine made of them here: most of the time was waiting.
    ["slow twice, most of both reads spent waiting for a CPU", { bound: 4500, first: read(8582, 7532), second: read(6638, 6004) }, false],
    ["slow twice, the first read's own time within", { bound: 2122, first: read(2134, 100), second: read(3135) }, false],
    ["slow twice, the second read's own time within", { bound: 2122, first: read(2134), second: read(3135, 1100) }, false],
    // A reader slow on its own stays a fault, however loaded the machine.
    ["slow twice, the waits shorter than the overrun", { bound: 4500, first: read(5604, 1000), second: read(6471, 1000) }, true],
    ["slow twice, the own time just over", { bound: 1000, first: read(2500, 1499), second: read(2900, 1899) }, true],
    ["a wait that is not a number excuses nothing", { bound: 1500, first: read(1600, NaN), second: read(1600, NaN) }, true],
    ["a negative wait excuses nothing", { bound: 1500, first: read(1600, -500), second: read(1600, -500) }, true],
    // However long the waits, nothing past the hang stop is excused.
    ["the second read past the hang stop, all of it waiting", { bound: 1500, first: read(1600, 1600), second: read(hang + 1, hang + 1) }, true],
    ["the first read past the hang stop, the second within: slow once", { bound: 1500, first: read(hang + 1), second: read(1400) }, false],
    ["the first read past the hang stop, all of it waiting, the second mostly waiting", { bound: 1500, first: read(hang + 1, hang + 1), second: read(1600, 1000) }, false],
    ["just within the hang stop, all of it waiting", { bound: 1500, first: read(hang, hang), second: read(hang, hang) }, false],
  ];
  it.each(cases)("%s", (_what, reads, fault) => {
    expect(slowFault(reads)).toBe(fault);
  });
});

describe("own", () => {
  it.each([
    [read(100, 30), 70],
    [read(100), 100],
    [read(100, 150), 0],
    [read(100, NaN), 100],
    [read(100, -5), 100],
  ])("%o → %d", (time, ms) => {
    expect(own(time)).toBe(ms);
  });
});

describe("schedWait", () => {
  it.each([
    ["348084690 58097 4\n", 0.058097],
    ["1000000 2500000000 12", 2500],
    ["0 0 0", 0],
    ["", undefined],
    ["348084690 58097", undefined],
    ["348084690 -58097 4", undefined],
    ["a b c", undefined],
  ])("%j → %s", (text, ms) => {
    expect(schedWait(text)).toBe(ms);
  });
});

// The measure on this thread while more threads than the machine has CPUs spin beside it.
describe.skipIf(threadWait() === undefined)("threadWait", () => {
  const shared = new SharedArrayBuffer(8);
  const [stop, running] = [new Int32Array(shared, 0, 1), new Int32Array(shared, 4, 1)];
  let spinners: Worker[] = [];
  beforeAll(async () => {
    const count = 2 * availableParallelism();
    const script = `const { workerData } = require("node:worker_threads");
      const [stop, running] = [new Int32Array(workerData, 0, 1), new Int32Array(workerData, 4, 1)];
      Atomics.add(running, 0, 1);
      while (Atomics.load(stop, 0) === 0);`;
    spinners = Array.from({ length: count }, () => new Worker(script, { eval: true, workerData: shared }));
    while (Atomics.load(running, 0) < count) await new Promise((done) => setTimeout(done, 5));
  });
  afterAll(async () => {
    Atomics.store(stop, 0, 1);
    await Promise.all(spinners.map((w) => w.terminate()));
  });
  const measure = (work: () => void): ReadTime => {
    const [t0, w0] = [performance.now(), threadWait()!];
    work();
    return { ms: performance.now() - t0, waited: threadWait()! - w0 };
  };

  it("counts the time a busy thread is kept from a CPU", () => {
    const busy = measure(() => {
      const end = performance.now() + 250;
      while (performance.now() < end);
    });
    // About half the time with twice as many threads as CPUs.
    expect(busy.waited).toBeGreaterThan(0.15 * busy.ms);
    expect(busy.waited).toBeLessThanOrEqual(busy.ms);
  });

  // A read blocked on work elsewhere (the collector's helper threads, the ZIP reader's inflating)
  // is not excused by it.
  it("does not count the time a thread is blocked", () => {
    const blocked = measure(() => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200));
    expect(blocked.ms).toBeGreaterThanOrEqual(199);
    expect(blocked.waited).toBeLessThan(50);
  });
});
