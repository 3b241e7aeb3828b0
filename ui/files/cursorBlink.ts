// The editor's cursor blink, flipped in rendering updates at the blink rate instead of by
// CodeMirror's own CSS animation. That animation fades the opacity of the cursor layer, a box the
// size of the document: WebKit gives the layer its own compositing layer and runs the animation on
// it every frame, so a focused editor that nobody touches redraws the whole layer sixty times a
// second (under software GL, 10–16 % of a core). Here only the cursors' visibility changes, twice
// per cycle, in the same frames as the hidden native caret's own flips.

import { drawSelection, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

/** Half of CodeMirror's 1.2 s cycle: the cursor is shown this long, then hidden this long. */
export const BLINK_MS = 600;

const HIDDEN = "cm-blinkHidden";

/** How long before a flip is due its frame is asked for, so the flip lands in the first
 *  rendering update at or after the due time, the one the native caret flips in too. */
const FRAME_LEAD_MS = 8;

class Blink {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private frame: number | undefined;
  private hidden = false;
  /** The rendering update's time of the last flip (or of the restart). */
  private last = 0;

  constructor(private readonly view: EditorView) {
    this.restart();
  }

  update(update: ViewUpdate): void {
    // A moved cursor or new text shows the cursor at once, the way the native caret does.
    if (update.focusChanged || update.selectionSet || update.docChanged) this.restart();
  }

  destroy(): void {
    this.stop();
  }

  private stop(): void {
    clearTimeout(this.timer);
    if (this.frame !== undefined) cancelAnimationFrame(this.frame);
    this.timer = undefined;
    this.frame = undefined;
  }

  // WebKit flips the native caret (hidden here by caret-color, but each flip still makes a frame)
  // inside a rendering update, once its blink interval has passed since the update of its last
  // flip, and restarts it in the update that shows a new selection. The drawn cursor flips in
  // rendering updates too, timed from the same update times, so both flips share one frame
  // instead of making two.
  private restart(): void {
    this.stop();
    this.show(true);
    if (!this.view.hasFocus) return;
    this.frame = requestAnimationFrame((time) => {
      this.frame = undefined;
      this.last = time;
      this.schedule();
    });
  }

  private schedule(): void {
    const wait = Math.max(0, this.last + BLINK_MS - FRAME_LEAD_MS - performance.now());
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.frame = requestAnimationFrame(this.tick);
    }, wait);
  }

  private readonly tick = (time: number) => {
    this.frame = undefined;
    // Focus can leave without an update reaching the plugin (the window loses the keyboard).
    if (!this.view.hasFocus) {
      this.show(true);
      return;
    }
    if (time - this.last < BLINK_MS) {
      this.frame = requestAnimationFrame(this.tick);
      return;
    }
    this.last = time;
    this.show(this.hidden);
    this.schedule();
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
