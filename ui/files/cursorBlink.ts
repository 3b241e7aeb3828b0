// The editor's cursor blink, driven by a timer at the blink rate instead of CodeMirror's own CSS
// animation. That animation fades the opacity of the cursor layer, a box the size of the
// document: WebKit gives the layer its own compositing layer and runs the animation on it every
// frame, so a focused editor that nobody touches redraws the whole layer sixty times a second
// (under software GL, 10–16 % of a core). Here only the cursors' visibility changes, twice per
// cycle, which repaints the cursors' own rectangles and nothing else.

import { drawSelection, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

/** Half of CodeMirror's 1.2 s cycle: the cursor is shown this long, then hidden this long. */
export const BLINK_MS = 600;

const HIDDEN = "cm-blinkHidden";

class Blink {
  private timer: ReturnType<typeof setInterval> | undefined;
  private hidden = false;

  constructor(private readonly view: EditorView) {
    this.restart();
  }

  update(update: ViewUpdate): void {
    // A moved cursor or new text shows the cursor at once, the way the native caret does.
    if (update.focusChanged || update.selectionSet || update.docChanged) this.restart();
  }

  destroy(): void {
    clearInterval(this.timer);
  }

  private restart(): void {
    clearInterval(this.timer);
    this.timer = undefined;
    this.show(true);
    // An interval, not a chain of timeouts: it keeps step with the native caret's own blink
    // timer, restarted by the same change of selection, so both land in one frame.
    if (this.view.hasFocus) this.timer = setInterval(this.tick, BLINK_MS);
  }

  private readonly tick = () => {
    // Focus can leave without an update reaching the plugin (the window loses the keyboard).
    if (!this.view.hasFocus) {
      this.show(true);
      clearInterval(this.timer);
      this.timer = undefined;
      return;
    }
    this.show(this.hidden);
  };

  private show(visible: boolean): void {
    this.hidden = !visible;
    this.view.scrollDOM.querySelector(".cm-cursorLayer")?.classList.toggle(HIDDEN, !visible);
  }
}

/** Cursors drawn by CodeMirror that blink through the timer above (its own animation off). */
export const timedCursorBlink = [
  drawSelection({ cursorBlinkRate: 0 }),
  ViewPlugin.fromClass(Blink),
  EditorView.theme({ [`.cm-cursorLayer.${HIDDEN} .cm-cursor`]: { visibility: "hidden" } }),
];
