// The editor's timed cursor blink: flipped only inside rendering updates, in the first one at or
// after the blink interval since the update of the last flip (the rule WebKit's own caret
// follows, so both flips share a frame), only while the editor has the focus, shown again at once
// when the cursor moves or text changes, its cycle started by the focus event itself, nothing
// left waiting once the focus has gone, and CodeMirror's own frame-rate animation switched off.

import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BLINK_MS, timedCursorBlink } from "./cursorBlink";

// jsdom lays nothing out, and CodeMirror measures text ranges.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

let view: EditorView;
let focused = false;

// Rendering updates run only when a test runs one, at the fake clock's time, so a test decides
// when frames happen the way the browser's display does.
let requested = new Map<number, FrameRequestCallback>();
let nextFrame = 1;

// Resize observations are delivered in an update after its frame callbacks and layout, as
// WebKit does, here once per observe (nothing is laid out to change size); jsdom has none.
let observed = new Set<FakeResizeObserver>();
class FakeResizeObserver {
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe(): void {
    observed.add(this);
  }
  unobserve(): void {
    observed.delete(this);
  }
  disconnect(): void {
    observed.delete(this);
  }
  deliver(): void {
    this.callback([], this as unknown as ResizeObserver);
  }
}

function renderingUpdate(): void {
  const now = performance.now();
  const run = [...requested.values()];
  requested = new Map();
  for (const callback of run) callback(now);
  const observers = [...observed];
  observed = new Set();
  for (const observer of observers) observer.deliver();
}

/** Lets `ms` pass with a rendering update every 16 ms; answers the times the cursor flipped. */
function flipTimes(ms: number): number[] {
  const times: number[] = [];
  let last = hidden();
  for (let t = 0; t < ms; t += 16) {
    vi.advanceTimersByTime(16);
    renderingUpdate();
    if (hidden() !== last) times.push(performance.now());
    last = hidden();
  }
  return times;
}

function hidden(): boolean {
  return !!view.scrollDOM.querySelector(".cm-cursorLayer")?.classList.contains("cm-blinkHidden");
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "performance", "Date"] });
  requested = new Map();
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    requested.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => requested.delete(id));
  observed = new Set();
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  focused = false;
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  view = new EditorView({ state: EditorState.create({ doc: "one\ntwo\n", extensions: [timedCursorBlink] }), parent });
  // jsdom's focus bookkeeping does not reach CodeMirror's hasFocus; the tests say who has it.
  vi.spyOn(view, "hasFocus", "get").mockImplementation(() => focused);
  renderingUpdate();
});

afterEach(() => {
  view.destroy();
  document.body.replaceChildren();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("timed cursor blink", () => {
  it("switches CodeMirror's own animation off", () => {
    const layer = view.scrollDOM.querySelector<HTMLElement>(".cm-cursorLayer");
    expect(layer?.style.animationDuration).toBe("0ms");
  });

  it("blinks twice per cycle only while focused, and leaves nothing waiting when the focus goes", () => {
    expect(flipTimes(5 * BLINK_MS)).toEqual([]);
    focused = true;
    view.dispatch({ selection: { anchor: 1 } });
    expect(hidden()).toBe(false);
    const times = flipTimes(10 * BLINK_MS + 16);
    expect(times.length).toBeGreaterThanOrEqual(9);
    // Each flip in the first 16-ms frame at or after the interval: never sooner, never a frame late.
    for (let i = 1; i < times.length; i++) {
      expect(times[i] - times[i - 1]).toBeGreaterThanOrEqual(BLINK_MS);
      expect(times[i] - times[i - 1]).toBeLessThan(BLINK_MS + 16);
    }

    focused = false;
    flipTimes(2 * BLINK_MS);
    expect(hidden()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    // Stopped, not idling: focus coming back unseen by the plugin starts nothing.
    focused = true;
    expect(flipTimes(10 * BLINK_MS)).toEqual([]);
  });

  it("flips only inside a rendering update, the first at or after the interval since the last", () => {
    focused = true;
    view.dispatch({ selection: { anchor: 1 } });
    renderingUpdate(); // the update showing the new selection starts the cycle
    // Timers alone flip nothing, however long they run.
    vi.advanceTimersByTime(5 * BLINK_MS);
    expect(hidden()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    expect(requested.size).toBeGreaterThan(0);
    renderingUpdate();
    expect(hidden()).toBe(true);
    const flipped = performance.now();

    // Updates for other reasons before the interval is up leave it as it is.
    vi.advanceTimersByTime(BLINK_MS - 10);
    renderingUpdate();
    vi.advanceTimersByTime(9);
    renderingUpdate();
    expect(hidden()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(performance.now() - flipped).toBe(BLINK_MS);
    renderingUpdate();
    expect(hidden()).toBe(false);
  });

  it("starts the cycle in the update after the focus event, not after the editor's later report of it", () => {
    focused = true;
    view.contentDOM.dispatchEvent(new FocusEvent("focus"));
    const focusedAt = performance.now();
    renderingUpdate(); // the native caret starts its cycle in this update too
    // CodeMirror reports the focus in an update of its own some milliseconds later, by then
    // past the next rendering update here.
    vi.advanceTimersByTime(20);
    renderingUpdate();
    const [first] = flipTimes(2 * BLINK_MS);
    expect(first - focusedAt).toBeGreaterThanOrEqual(BLINK_MS);
    expect(first - focusedAt).toBeLessThan(BLINK_MS + 16);
    // Losing the focus, reported the same late way, still shows it and stops.
    focused = false;
    view.contentDOM.dispatchEvent(new FocusEvent("blur"));
    flipTimes(2 * BLINK_MS);
    expect(hidden()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows the cursor at once when it moves or the text changes, and starts the cycle again", () => {
    focused = true;
    view.dispatch({ selection: { anchor: 0 } });
    flipTimes(BLINK_MS + 16);
    expect(hidden()).toBe(true);
    view.dispatch({ selection: { anchor: 2 } });
    expect(hidden()).toBe(false);
    const restarted = performance.now();
    const [first] = flipTimes(2 * BLINK_MS);
    expect(first - restarted).toBeGreaterThanOrEqual(BLINK_MS);
    expect(first - restarted).toBeLessThan(BLINK_MS + 32);
    flipTimes(BLINK_MS / 2);
    view.dispatch({ changes: { from: 0, insert: "x" } });
    expect(hidden()).toBe(false);
  });

  it("leaves no timer and no frame behind when the editor is destroyed", () => {
    focused = true;
    view.dispatch({ selection: { anchor: 1 } });
    flipTimes(BLINK_MS - 4);
    const layer = view.scrollDOM.querySelector(".cm-cursorLayer")!;
    view.destroy();
    const before = layer.className;
    flipTimes(10 * BLINK_MS);
    expect(layer.className).toBe(before);
    expect(vi.getTimerCount()).toBe(0);
    expect(requested.size).toBe(0);
    expect(observed.size).toBe(0);
  });
});
