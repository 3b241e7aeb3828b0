// The steady content width of an unwrapped editor: no minimum while the text fits, a minimum
// that only moves when the widest line crosses a step, and the widest line with tabs expanded.

import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { contentWidthFloor, WIDTH_STEP_COLUMNS, widestColumns } from "./steadyWidth";

const CHAR = 7.5;

describe("contentWidthFloor", () => {
  it.each([
    // columns, available pixels, expected floor
    { columns: 40, available: 600, floor: 0 },
    { columns: 78, available: 600, floor: 0 },
    { columns: 80, available: 600, floor: Math.ceil(96 * CHAR + 10) },
    { columns: 95, available: 600, floor: Math.ceil(96 * CHAR + 10) },
    { columns: 96, available: 600, floor: Math.ceil(112 * CHAR + 10) },
    { columns: 5, available: 0, floor: Math.ceil(16 * CHAR + 10) },
  ])("$columns columns beside $available px", ({ columns, available, floor }) => {
    expect(contentWidthFloor(columns, CHAR, available)).toBe(floor);
  });

  it("moves only once per step of typing in the widest line", () => {
    const floors = new Set<number>();
    for (let columns = 6 * WIDTH_STEP_COLUMNS; columns < 10 * WIDTH_STEP_COLUMNS; columns++) {
      const floor = contentWidthFloor(columns, CHAR, 600);
      expect(floor).toBeGreaterThanOrEqual(columns * CHAR + 10);
      floors.add(floor);
    }
    expect(floors.size).toBe(4);
  });

  it("sets nothing before the character width is known", () => {
    expect(contentWidthFloor(500, 0, 600)).toBe(0);
    expect(contentWidthFloor(500, NaN, 600)).toBe(0);
  });
});

describe("widestColumns", () => {
  const state = EditorState.create({
    doc: ["short", "\tone tab", "a much longer line than the others", "", "x".repeat(12_000), "last"].join("\n"),
    extensions: EditorState.tabSize.of(4),
  });
  const view = { state };
  const lineStart = (n: number) => state.doc.line(n).from;

  it.each([
    { from: 1, to: 2, widest: 8 + 3 },
    { from: 1, to: 3, widest: 34 },
    { from: 4, to: 4, widest: 0 },
    { from: 5, to: 6, widest: 12_000 },
    { from: 6, to: 6, widest: 4 },
  ])("lines $from to $to", ({ from, to, widest }) => {
    expect(widestColumns(view, lineStart(from), state.doc.line(to).to)).toBe(widest);
  });
});
