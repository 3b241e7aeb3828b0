// Round trips to the CAD reader: its time limit, a reader that cannot start, and the one worker
// a board's linked models share (kept across models, replaced once it is stuck).

import { afterEach, describe, expect, it, vi } from "vitest";
import { CAD_TIME_LIMIT_MS, convertCad, LinkedCad } from "./stepClient";

const workers: FakeWorker[] = [];
class FakeWorker {
  terminated = false;
  requests: { reportStages: boolean }[] = [];
  private listeners = new Map<string, ((event: unknown) => void)[]>();
  constructor(public url: string) {
    workers.push(this);
  }
  addEventListener(type: string, listener: (event: unknown) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  removeEventListener(type: string, listener: (event: unknown) => void) {
    this.listeners.set(type, (this.listeners.get(type) ?? []).filter((l) => l !== listener));
  }
  postMessage(message: { reportStages: boolean }) {
    this.requests.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown) {
    for (const listener of [...(this.listeners.get("message") ?? [])]) listener({ data });
  }
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  workers.length = 0;
});

const mesh = { positions: new Float32Array(9), normals: null, index: new Uint32Array([0, 1, 2]), groups: [] };

describe("convertCad", () => {
  it("ends a conversion that takes longer than a minute", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("Worker", FakeWorker);
    const result = convertCad(new ArrayBuffer(4));
    const caught = result.catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(CAD_TIME_LIMIT_MS);
    expect(await caught).toBe("CAD conversion took longer than a minute.");
    expect(workers[0].url).toBe("/step-worker.js");
    expect(workers[0].terminated).toBe(true);
  });

  it("says when the reader cannot start", async () => {
    vi.stubGlobal("Worker", class {
      constructor() {
        throw new Error("");
      }
    });
    await expect(convertCad(new ArrayBuffer(4))).rejects.toThrow("Couldn’t start the CAD reader.");
  });

  it("waits past the engine's stage report for the answer", async () => {
    vi.stubGlobal("Worker", FakeWorker);
    const linked = new LinkedCad();
    const first = linked.convert(new ArrayBuffer(4));
    await vi.waitFor(() => expect(workers[0]?.requests.length).toBe(1));
    expect(workers[0].requests[0].reportStages).toBe(true);
    workers[0].answer({ stage: "kernel-ready" });
    workers[0].answer({ ok: true, meshes: [mesh] });
    await expect(first).resolves.toEqual([mesh]);
  });
});

describe("LinkedCad", () => {
  it("converts one model after another on one worker, and a stuck one costs only its worker", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("Worker", FakeWorker);
    const linked = new LinkedCad();
    const a = linked.convert(new ArrayBuffer(4));
    const b = linked.convert(new ArrayBuffer(4));
    const c = linked.convert(new ArrayBuffer(4));
    await vi.advanceTimersByTimeAsync(0);
    expect(workers[0].requests).toHaveLength(1);
    workers[0].answer({ ok: false, error: "Could not parse this CAD model." });
    await expect(a).rejects.toThrow("Could not parse this CAD model.");
    await vi.advanceTimersByTimeAsync(0);
    // The refusal left the worker usable: the next model goes to it.
    expect(workers).toHaveLength(1);
    expect(workers[0].requests).toHaveLength(2);
    const stuck = b.catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(CAD_TIME_LIMIT_MS);
    expect(await stuck).toBe("CAD conversion took longer than a minute.");
    expect(workers[0].terminated).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(workers).toHaveLength(2);
    workers[1].answer({ ok: true, meshes: [mesh] });
    await expect(c).resolves.toEqual([mesh]);
    linked.dispose();
    expect(workers[1].terminated).toBe(true);
    await expect(linked.convert(new ArrayBuffer(4))).rejects.toThrow("Stopped");
  });
});
