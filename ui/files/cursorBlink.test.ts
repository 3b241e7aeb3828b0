// The editor's timed cursor blink: hidden and shown at the blink rate only while the editor has
// the focus, shown again at once when the cursor moves or text changes, no timer left running
// once the focus has gone, and CodeMirror's own frame-rate animation switched off.

import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BLINK_MS, timedCursorBlink } from "./cursorBlink";

// jsdom lays nothing out, and CodeMirror measures text ranges.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

let view: EditorView;
let focused = false;

/** How often the cursor flipped between shown and hidden over `ms`, sampled every frame. */
function flips(ms: number): number {
  let count = 0;
  let last = hidden();
  for (let t = 0; t < ms; t += 16) {
    vi.advanceTimersByTime(16);
    if (hidden() !== last) count++;
    last = hidden();
  }
  return count;
}

function hidden(): boolean {
  return !!view.scrollDOM.querySelector(".cm-cursorLayer")?.classList.contains("cm-blinkHidden");
}

beforeEach(() => {
  vi.useFakeTimers();
  focused = false;
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  view = new EditorView({ state: EditorState.create({ doc: "one\ntwo\n", extensions: [timedCursorBlink] }), parent });
  // jsdom's focus bookkeeping does not reach CodeMirror's hasFocus; the tests say who has it.
  vi.spyOn(view, "hasFocus", "get").mockImplementation(() => focused);
});

afterEach(() => {
  view.destroy();
  document.body.replaceChildren();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("timed cursor blink", () => {
  it("switches CodeMirror's own animation off", () => {
    const layer = view.scrollDOM.querySelector<HTMLElement>(".cm-cursorLayer");
    expect(layer?.style.animationDuration).toBe("0ms");
  });

  it("blinks at the blink rate only while focused, and stops its timer when the focus leaves", () => {
    expect(flips(5 * BLINK_MS)).toBe(0);
    focused = true;
    view.dispatch({ selection: { anchor: 1 } });
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(BLINK_MS - 1);
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(hidden()).toBe(true);
    vi.advanceTimersByTime(BLINK_MS);
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(BLINK_MS);
    expect(hidden()).toBe(true);
    // Twice per cycle, never more often.
    expect(flips(10 * BLINK_MS)).toBe(10);

    focused = false;
    vi.advanceTimersByTime(BLINK_MS);
    expect(hidden()).toBe(false);
    // Stopped, not idling: focus coming back unseen by the plugin starts nothing.
    focused = true;
    expect(flips(10 * BLINK_MS)).toBe(0);
  });

  it("shows the cursor at once when it moves or the text changes, and starts the cycle again", () => {
    focused = true;
    view.dispatch({ selection: { anchor: 0 } });
    vi.advanceTimersByTime(BLINK_MS);
    expect(hidden()).toBe(true);
    view.dispatch({ selection: { anchor: 2 } });
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(BLINK_MS - 1);
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(hidden()).toBe(true);
    view.dispatch({ changes: { from: 0, insert: "x" } });
    expect(hidden()).toBe(false);
  });

  it("leaves no timer behind when the editor is destroyed", () => {
    focused = true;
    view.dispatch({ selection: { anchor: 1 } });
    const layer = view.scrollDOM.querySelector(".cm-cursorLayer")!;
    view.destroy();
    const before = layer.className;
    vi.advanceTimersByTime(10 * BLINK_MS);
    expect(layer.className).toBe(before);
    expect(vi.getTimerCount()).toBe(0);
  });
});
