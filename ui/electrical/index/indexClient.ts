// Indexes a design in a fresh module worker, ended after its first answer, so a large board
// never blocks the interface.
//
//   indexInWorker(bytes, csv, signal?) → Promise<IndexAnswer>
//     `bytes` are transferred (the caller's buffer is emptied). Never rejects: a worker that
//     fails to start or dies answers {problem: its message or WORKER_FAILED}; an aborted
//     signal answers {problem: "Stopped"} and ends the worker.

import type { IndexAnswer } from "./designIndex";

export const WORKER_FAILED = "Couldn’t index the design.";

export function indexInWorker(bytes: ArrayBuffer, csv: boolean, signal?: AbortSignal): Promise<IndexAnswer> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve({ problem: "Stopped" });
    let worker: Worker;
    try {
      // Written out in full: Vite emits the worker as a file of its own only for this exact form;
      // the same URL anywhere else becomes a data: address the page policy refuses.
      worker = new Worker(new URL("./indexWorker.ts", import.meta.url), { type: "module" });
    } catch (error) {
      return resolve({ problem: (error instanceof Error && error.message) || WORKER_FAILED });
    }
    const finish = (answer: IndexAnswer) => {
      worker.terminate();
      signal?.removeEventListener("abort", stop);
      resolve(answer);
    };
    const stop = () => finish({ problem: "Stopped" });
    signal?.addEventListener("abort", stop);
    worker.onmessage = (event: MessageEvent<IndexAnswer>) => finish(event.data);
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault();
      finish({ problem: event.message || WORKER_FAILED });
    };
    worker.onmessageerror = () => finish({ problem: WORKER_FAILED });
    worker.postMessage({ bytes, csv }, [bytes]);
  });
}
