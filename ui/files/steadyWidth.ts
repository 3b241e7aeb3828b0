// Keeps the width of an unwrapped editor's content steady while the user types in a line wider
// than the view. Without it, every character typed into the widest line widens the content by
// one column, and the browser then lays out every rendered line again (about 8 ms per keystroke
// with a screen of highlighted lines). The content gets a minimum width a few columns past the
// widest rendered line instead, raised or lowered only when that line crosses a step, so typing
// changes the layout of the one edited line. Lines that fit the view leave the width alone.

import { countColumn } from "@codemirror/state";
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";

/** Columns of headroom: the width changes once per this many columns typed. */
export const WIDTH_STEP_COLUMNS = 16;

/** Room beyond the text itself: the line's own padding and the cursor. */
const LINE_PADDING_PX = 10;

/** Lines past this length are measured by their length alone (no tab expansion). */
const LONG_LINE = 10_000;

/**
 * The minimum content width, in pixels, for text whose widest line has `columns` columns, in a
 * view with `available` pixels beside the gutters: 0 (no minimum) when the line fits, else the
 * width of the next multiple of the step above the line.
 */
export function contentWidthFloor(columns: number, charWidth: number, available: number): number {
  if (!(charWidth > 0) || columns * charWidth + LINE_PADDING_PX <= available) return 0;
  const stepped = (Math.floor(columns / WIDTH_STEP_COLUMNS) + 1) * WIDTH_STEP_COLUMNS;
  return Math.ceil(stepped * charWidth + LINE_PADDING_PX);
}

/** The column count of the widest line between two positions (the rendered range). */
export function widestColumns(view: Pick<EditorView, "state">, from: number, to: number): number {
  const { doc, tabSize } = view.state;
  let widest = 0;
  for (let pos = from; pos <= to; ) {
    const line = doc.lineAt(pos);
    const columns = line.length > LONG_LINE ? line.length : countColumn(line.text, tabSize);
    if (columns > widest) widest = columns;
    pos = line.to + 1;
  }
  return widest;
}

const MEASURE_KEY = {};

export const steadyContentWidth = ViewPlugin.fromClass(
  class {
    written = "";

    constructor(readonly view: EditorView) {
      this.schedule();
    }

    update(update: ViewUpdate) {
      // Wrapped lines follow the view at once. Their content gets an explicit minimum of 0: once
      // it was held wider, WebKit keeps the lines' old unwrapped width as the content's automatic
      // minimum, and the wrapped text would run past the view.
      if (update.view.lineWrapping) this.write("0px");
      const reconfigured = update.transactions.some((tr) => tr.reconfigured);
      if (update.docChanged || update.viewportChanged || update.geometryChanged || reconfigured) this.schedule();
    }

    write(minWidth: string) {
      if (minWidth === this.written) return;
      this.written = minWidth;
      this.view.contentDOM.style.minWidth = minWidth;
    }

    schedule() {
      this.view.requestMeasure({
        key: MEASURE_KEY,
        read: (view) => {
          if (view.lineWrapping) return "0px";
          const available = view.scrollDOM.clientWidth - view.contentDOM.offsetLeft;
          const { from, to } = view.viewport;
          const floor = contentWidthFloor(widestColumns(view, from, to), view.defaultCharacterWidth, available);
          return floor ? `${floor}px` : "";
        },
        write: (minWidth) => this.write(minWidth),
      });
    }

    destroy() {
      this.view.contentDOM.style.minWidth = "";
    }
  },
);
