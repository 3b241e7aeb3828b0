// Code the window's first frame does not draw (the settings, the palette, the thread view, the
// agent runtime …) loads as chunks of their own right after that frame is on screen, so the
// script that runs before it holds only what it draws. A load asked for sooner (a key pressed,
// a command called) starts at once and is not made again; the rest go one after another, each
// in a task of its own, so the page answers input between them. A load that fails is tried
// again by its next caller.

export interface LaterCode<T> {
  /** Loads it now, unless it is loaded or loading already. */
  now: () => Promise<T>;
  /** Settles once it has loaded, whoever asked for it, without asking for it. */
  ready: Promise<T>;
}

const queued: (() => Promise<unknown>)[] = [];
let started = false;
let running = false;
const drained: (() => void)[] = [];

/** Code to load right after the first frame: queued for that moment, or loaded sooner by `now`. */
export function afterFirstFrame<T>(load: () => Promise<T>): LaterCode<T> {
  let loading: Promise<T> | undefined;
  let arrived!: (value: T) => void;
  const ready = new Promise<T>((resolve) => (arrived = resolve));
  const now = () =>
    (loading ??= load().then(
      (value) => (arrived(value), value),
      (error: unknown) => {
        loading = undefined;
        throw error;
      },
    ));
  queued.push(now);
  if (started) void runQueued();
  return { now, ready };
}

/** Runs each queued load in turn; a failed one is left to its next caller. */
async function runQueued(): Promise<void> {
  if (running) return;
  running = true;
  try {
    while (queued.length > 0) {
      const next = queued.shift()!;
      await next().catch((error: unknown) => console.error("Code for after the first frame did not load", error));
      // Input and answers that came in meanwhile run before the next chunk is evaluated.
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  } finally {
    running = false;
  }
  if (queued.length === 0) for (const done of drained.splice(0)) done();
}

/** Called once the window's first frame has been committed: the queued loads start once it is
 *  on screen (two animation frames later: the frame has been drawn and the next one begun). */
export function firstFrameCommitted(): void {
  if (started) return;
  started = true;
  const frame = (then: () => void) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(then) : setTimeout(then, 16));
  frame(() => frame(() => setTimeout(() => void runQueued(), 0)));
}

/** Settles once the first frame has been committed and everything queued for after it has been
 *  loaded (or has failed to): what a test waits for before it checks that a view opens in the
 *  same frame as its key. */
export function loadedAfterFirstFrame(): Promise<void> {
  if (started && !running && queued.length === 0) return Promise.resolve();
  return new Promise((resolve) => drained.push(resolve));
}
