// Round trips to the CAD reader (/step-worker.js).
//
//   convertCad(bytes, {iges, signal}) → Promise<PlainMesh[]>
//     A fresh worker for one file, ended after its answer, after 60 s ("CAD conversion took
//     longer than a minute."), or when the signal aborts ("Stopped"). Rejects with the text to
//     show; the bytes are transferred.
//   new LinkedCad() → .convert(bytes, {iges, signal}) → Promise<LinkedMesh[]>, .dispose()
//     One worker kept for the many models a board links (the engine loads once), requests in
//     turn, the worker's tighter linked limits.

export type PlainMesh = { position: Float32Array; normal: Float32Array; index: Uint32Array; color?: [number, number, number] };
export type LinkedMesh = { positions: Float32Array; normals: Float32Array | null; index: Uint32Array; groups: { start: number; count: number; color: [number, number, number] }[] };

export const CAD_TIME_LIMIT_MS = 60_000;
const WORKER_URL = "/step-worker.js";

/** The cause of failures after which the worker cannot be trusted with another request. */
const WORKER_LOST = "worker";

type Answer<M> = { ok: true; meshes: M[] } | { ok: false; error: string } | { stage: string };

function startWorker(): Worker {
  try {
    return new Worker(WORKER_URL);
  } catch (error) {
    throw new Error((error instanceof Error && error.message) || "Couldn’t start the CAD reader.", { cause: error });
  }
}

/** One request on a worker: resolves with the meshes, rejects with the text to show. */
function request<M>(worker: Worker, bytes: ArrayBuffer, iges: boolean, linked: boolean, signal?: AbortSignal): Promise<M[]> {
  return new Promise<M[]>((resolve, reject) => {
    if (signal?.aborted) return reject(new Error("Stopped"));
    const done = (settle: () => void) => {
      clearTimeout(timer);
      worker.removeEventListener("message", onMessage);
      worker.removeEventListener("error", onError);
      signal?.removeEventListener("abort", onAbort);
      settle();
    };
    const onMessage = (event: MessageEvent<Answer<M>>) => {
      const answer = event.data;
      if ("stage" in answer) return;
      if (!answer.ok) return done(() => reject(new Error(answer.error || "Could not parse this CAD model.")));
      if (!Array.isArray(answer.meshes) || !answer.meshes.length) return done(() => reject(new Error("No meshes.")));
      done(() => resolve(answer.meshes));
    };
    const onError = (event: ErrorEvent) => {
      event.preventDefault();
      done(() => reject(new Error(event.message || "Couldn’t start the CAD reader.", { cause: WORKER_LOST })));
    };
    const onAbort = () => done(() => reject(new Error("Stopped", { cause: WORKER_LOST })));
    const timer = setTimeout(() => done(() => reject(new Error("CAD conversion took longer than a minute.", { cause: WORKER_LOST }))), CAD_TIME_LIMIT_MS);
    worker.addEventListener("message", onMessage);
    worker.addEventListener("error", onError);
    signal?.addEventListener("abort", onAbort);
    worker.postMessage({ bytes, iges, reportStages: linked }, [bytes]);
  });
}

export async function convertCad(bytes: ArrayBuffer, options: { iges?: boolean; signal?: AbortSignal } = {}): Promise<PlainMesh[]> {
  if (options.signal?.aborted) throw new Error("Stopped");
  const worker = startWorker();
  try {
    return await request<PlainMesh>(worker, bytes, options.iges === true, false, options.signal);
  } finally {
    worker.terminate();
  }
}

export class LinkedCad {
  private worker: Worker | undefined;
  private queue: Promise<unknown> = Promise.resolve();
  private disposed = false;

  convert(bytes: ArrayBuffer, options: { iges?: boolean; signal?: AbortSignal } = {}): Promise<LinkedMesh[]> {
    const run = async () => {
      if (this.disposed) throw new Error("Stopped");
      this.worker ??= startWorker();
      try {
        return await request<LinkedMesh>(this.worker, bytes, options.iges === true, true, options.signal);
      } catch (error) {
        // A stuck or broken worker is not reused for the next model.
        if (error instanceof Error && error.cause === WORKER_LOST) {
          this.worker?.terminate();
          this.worker = undefined;
        }
        throw error;
      }
    };
    const result = this.queue.then(run, run);
    this.queue = result.catch(() => {});
    return result;
  }

  dispose(): void {
    this.disposed = true;
    this.worker?.terminate();
    this.worker = undefined;
  }
}
