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

/** How long before a flip is due frames are asked for, so the flip lands in the first
 *  rendering update after the due time, the one the native caret flips in too. */
const FRAME_LEAD_MS = 8;

class Blink {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private frame: number | undefined;
  private hidden = false;
  /** The clock's time at the last flip (or at the restart), read where WebKit reads its own. */
  private last = 0;
  /** Observes the editor only to run at the end of the next rendering update. */
  private observer: ResizeObserver | undefined;
  private waiting = false;
  /** Restarted by a focus event whose focus change the editor has not reported yet. */
  private focusSeen = false;

  constructor(private readonly view: EditorView) {
    this.restart();
  }

  update(update: ViewUpdate): void {
    // A moved cursor or new text shows the cursor at once, the way the native caret does.
    if (update.selectionSet || update.docChanged) this.restart();
    // The editor reports a focus it gained some milliseconds after the event, by then often a
    // rendering update after the one the native caret restarted in: the event restarted the
    // cursor already, in step with the caret.
    else if (update.focusChanged && !(this.focusSeen && this.view.hasFocus)) this.restart();
    if (update.focusChanged) this.focusSeen = false;
  }

  focused(): void {
    this.focusSeen = true;
    this.restart();
  }

  destroy(): void {
    this.stop();
  }

  private stop(): void {
    this.waiting = false;
    this.observer?.disconnect();
    clearTimeout(this.timer);
    if (this.frame !== undefined) cancelAnimationFrame(this.frame);
    this.timer = undefined;
    this.frame = undefined;
  }

  // WebKit flips the native caret (hidden here by caret-color, but each flip still makes a frame)
  // in the rendering update after its blink timer ran out, a blink interval after the clock
  // time it read at its last flip, just after the frame callbacks of that update. A new
  // selection or focus restarts it at the end of the next update, once layout is done. The drawn
  // cursor reads the clock at the same points (the resize observations are the last script of an
  // update) and flips in a frame callback when the same interval has passed, so both flips share
  // one frame instead of making two.
  private restart(): void {
    this.stop();
    this.show(true);
    if (!this.view.hasFocus) return;
    if (typeof ResizeObserver === "undefined") {
      this.frame = requestAnimationFrame(() => this.started());
      return;
    }
    this.observer ??= new ResizeObserver(() => {
      this.observer?.disconnect();
      if (this.waiting) this.started();
    });
    this.waiting = true;
    this.observer.observe(this.view.scrollDOM);
  }

  private started(): void {
    this.frame = undefined;
    this.waiting = false;
    this.last = performance.now();
    this.schedule();
  }

  private schedule(): void {
    const wait = Math.max(0, this.last + BLINK_MS - FRAME_LEAD_MS - performance.now());
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.frame = requestAnimationFrame(this.tick);
    }, wait);
  }

  private readonly tick = () => {
    this.frame = undefined;
    // Focus can leave without an update reaching the plugin (the window loses the keyboard).
    if (!this.view.hasFocus) {
      this.show(true);
      return;
    }
    const now = performance.now();
    if (now - this.last < BLINK_MS) {
      this.frame = requestAnimationFrame(this.tick);
      return;
    }
    this.last = now;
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
  ViewPlugin.fromClass(Blink, {
    eventObservers: {
      focus(this: Blink) {
        this.focused();
      },
    },
  }),
  EditorView.theme({ [`.cm-cursorLayer.${HIDDEN} .cm-cursor`]: { visibility: "hidden" } }),
];
