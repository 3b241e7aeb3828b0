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
let blinkTimers: () => number;

function hidden(): boolean {
  return !!view.scrollDOM.querySelector(".cm-cursorLayer")?.classList.contains("cm-blinkHidden");
}

beforeEach(() => {
  vi.useFakeTimers();
  // CodeMirror keeps timers of its own; the blink's are the ones at the blink rate.
  const spy = vi.spyOn(globalThis, "setTimeout");
  blinkTimers = () => spy.mock.calls.filter((call) => call[1] === BLINK_MS).length;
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
    vi.advanceTimersByTime(5 * BLINK_MS);
    expect(blinkTimers()).toBe(0);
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
    // One timer per half cycle, never a loop per frame.
    expect(blinkTimers()).toBe(4);

    focused = false;
    vi.advanceTimersByTime(BLINK_MS);
    expect(hidden()).toBe(false);
    const stopped = blinkTimers();
    vi.advanceTimersByTime(10 * BLINK_MS);
    expect(blinkTimers()).toBe(stopped);
    expect(hidden()).toBe(false);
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
    view.destroy();
    const left = blinkTimers();
    vi.advanceTimersByTime(10 * BLINK_MS);
    expect(blinkTimers()).toBe(left);
  });
});
