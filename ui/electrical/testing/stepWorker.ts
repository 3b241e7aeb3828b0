// Test support: the CAD reader's own script (ui/public/step-worker.js) run in a sandbox as a
// classic worker would run it, with the real engine of the locked package (which the interface
// build copies beside it) and an optional fetch that fails; or the script and the engine as a
// build output folder serves them. Node only.

import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import vm from "node:vm";

const PUBLIC = resolve(__dirname, "../../public");
const LOCKED_ENGINE = resolve(__dirname, "../../node_modules/occt-import-js/dist");

export type WorkerAnswer = Record<string, unknown>;

export class SandboxedStepWorker {
  private context: vm.Context;
  private waiting: ((answer: WorkerAnswer) => void)[] = [];
  readonly answers: WorkerAnswer[] = [];
  readonly transferred: ArrayBuffer[][] = [];

  /** `served`: a build output folder, whose step-worker.js and engine files are used instead. */
  constructor(options: { failFetch?: boolean; served?: string } = {}) {
    const script = options.served ?? PUBLIC;
    const engine = options.served ?? LOCKED_ENGINE;
    const self: Record<string, unknown> = { location: { href: "brindlex://localhost/step-worker.js" } };
    const context = vm.createContext({
      self,
      console,
      TextDecoder,
      setTimeout,
      fetch: async (url: string) => {
        if (options.failFetch || url !== "/occt-import-js.wasm") return new Response(null, { status: 404 });
        return new Response(readFileSync(join(engine, "occt-import-js.wasm")));
      },
      Response,
      importScripts: (url: string) => {
        if (url !== "/occt-import-js.js") throw new Error(`unexpected script ${url}`);
        vm.runInContext(readFileSync(join(engine, "occt-import-js.js"), "utf8"), context, { filename: "occt-import-js.js" });
        self.occtimportjs = context.occtimportjs;
      },
    });
    self.importScripts = context.importScripts;
    self.postMessage = (answer: WorkerAnswer, transfer: ArrayBuffer[] = []) => {
      this.answers.push(answer);
      this.transferred.push(transfer);
      if (!("stage" in answer)) this.waiting.shift()?.(answer);
    };
    vm.runInContext(readFileSync(join(script, "step-worker.js"), "utf8"), context, { filename: "step-worker.js" });
    this.context = context;
  }

  /** Posts one request and waits for its final answer. */
  request(message: { bytes: ArrayBuffer; iges?: boolean; reportStages?: boolean }): Promise<WorkerAnswer> {
    const self = this.context.self as { onmessage: (event: { data: unknown }) => void };
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      self.onmessage({ data: message });
    });
  }

  /** The worker's conversion with an engine of the test's making. */
  withEngine(engine: unknown): void {
    (this.context.self as Record<string, unknown>).occtimportjs = async () => engine;
    // The cached engine is the real loader's; replace the loader so the stand-in is used.
    vm.runInContext("engine = null; loadEngine = () => (engine ??= self.occtimportjs());", this.context);
  }
}
