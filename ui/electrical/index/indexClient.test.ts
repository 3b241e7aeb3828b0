// The worker round trip: one worker per request, ended after its first answer whatever ends it.

import { afterEach, describe, expect, it, vi } from "vitest";
import { indexInWorker, WORKER_FAILED } from "./indexClient";

type Script = (worker: FakeWorker) => void;
let script: Script = () => {};
const started: FakeWorker[] = [];

class FakeWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  terminated = false;
  posted: unknown[] = [];
  constructor(
    public url: URL,
    public options: WorkerOptions,
  ) {
    started.push(this);
  }
  postMessage(message: unknown, transfer: Transferable[]) {
    this.posted.push({ message, transfer });
    queueMicrotask(() => script(this));
  }
  terminate() {
    this.terminated = true;
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  started.length = 0;
});

describe("indexInWorker", () => {
  it("posts the bytes transferred to a module worker and ends it after the answer", async () => {
    vi.stubGlobal("Worker", FakeWorker);
    script = (w) => {
      w.onmessage?.({ data: { doc: { parts: [], pads: [], warnings: ["w"] } } } as MessageEvent);
      w.onmessage?.({ data: { problem: "second answer" } } as MessageEvent);
    };
    const bytes = new ArrayBuffer(3);
    await expect(indexInWorker(bytes, true)).resolves.toEqual({ doc: { parts: [], pads: [], warnings: ["w"] } });
    const [worker] = started;
    expect(worker.url.pathname).toMatch(/\/indexWorker\.ts$/);
    expect(worker.options).toEqual({ type: "module" });
    expect(worker.posted).toEqual([{ message: { bytes, csv: true }, transfer: [bytes] }]);
    expect(worker.terminated).toBe(true);
  });

  it.each([
    ["a worker error with its message", (w: FakeWorker) => w.onerror?.({ message: "SyntaxError: x", preventDefault() {} } as ErrorEvent), "SyntaxError: x"],
    ["a worker error without one", (w: FakeWorker) => w.onerror?.({ message: "", preventDefault() {} } as ErrorEvent), WORKER_FAILED],
    ["an answer that cannot be read", (w: FakeWorker) => w.onmessageerror?.(), WORKER_FAILED],
  ])("answers %s as a problem and ends the worker", async (_case, fail, text) => {
    vi.stubGlobal("Worker", FakeWorker);
    script = fail;
    await expect(indexInWorker(new ArrayBuffer(1), false)).resolves.toEqual({ problem: text });
    expect(started[0].terminated).toBe(true);
  });

  it("answers a worker that cannot start", async () => {
    vi.stubGlobal("Worker", class {
      constructor() {
        throw new Error("worker-src refused");
      }
    });
    await expect(indexInWorker(new ArrayBuffer(1), false)).resolves.toEqual({ problem: "worker-src refused" });
  });

  it("ends the worker when the caller stops waiting", async () => {
    vi.stubGlobal("Worker", FakeWorker);
    script = () => {};
    const stop = new AbortController();
    const answer = indexInWorker(new ArrayBuffer(1), false, stop.signal);
    stop.abort();
    await expect(answer).resolves.toEqual({ problem: "Stopped" });
    expect(started[0].terminated).toBe(true);
  });
});
