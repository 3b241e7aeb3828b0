import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DragRegion, DRAG_THRESHOLD } from "./DragRegion";
import { installFakeNative, type FakeNative } from "../testing/fakeNative";

let bridge: FakeNative;

beforeEach(() => {
  bridge = installFakeNative();
  bridge.handlers.shell_window_start_dragging = () => null;
  bridge.handlers.shell_window_toggle_maximize = () => null;
});
afterEach(() => {
  cleanup();
  bridge.restore();
});

const called = (name: string) => bridge.calls.filter((call) => call.command === name).length;

function strip() {
  render(
    <DragRegion className="thread-header">
      <span>Title</span>
      <button type="button">Action</button>
      <h2 onDoubleClick={(event) => event.stopPropagation()}>Renamed by a double-click</h2>
    </DragRegion>,
  );
  return screen.getByText("Title");
}

/** A press at (100, 100) and moves to the given points, with the button held unless released. */
function pressAndMove(target: Element, points: [number, number][], buttons = 1) {
  const press = fireEvent.mouseDown(target, { button: 0, buttons: 1, detail: 1, screenX: 100, screenY: 100 });
  for (const [x, y] of points) fireEvent.mouseMove(window, { buttons, screenX: x, screenY: y });
  return press;
}

describe("DragRegion", () => {
  it.each([
    ["a move past the threshold drags the window once", [[100 + DRAG_THRESHOLD, 100], [140, 130]], 1, 1],
    ["a move within the threshold is still a click", [[101, 102], [102, 101]], 1, 0],
    ["a move after the button came up drags nothing", [[140, 130]], 0, 0],
  ] as const)("%s", async (_, points, buttons, drags) => {
    const press = pressAndMove(strip(), points.map(([x, y]) => [x, y] as [number, number]), buttons);
    await Promise.resolve();
    expect(called("shell_window_start_dragging")).toBe(drags);
    // The press starts no text selection that would run on into the page.
    expect(press).toBe(false);
  });

  it("stops following the pointer when the button comes up", async () => {
    const title = strip();
    fireEvent.mouseDown(title, { button: 0, buttons: 1, detail: 1, screenX: 100, screenY: 100 });
    fireEvent.mouseUp(window, { button: 0 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 200, screenY: 200 });
    await Promise.resolve();
    expect(called("shell_window_start_dragging")).toBe(0);
  });

  it("leaves presses on its controls and other buttons to the page", async () => {
    strip();
    const onButton = pressAndMove(screen.getByText("Action"), [[200, 200]]);
    const secondary = fireEvent.mouseDown(screen.getByText("Title"), { button: 2, buttons: 2, screenX: 100, screenY: 100 });
    fireEvent.mouseMove(window, { buttons: 2, screenX: 200, screenY: 200 });
    await Promise.resolve();
    expect(called("shell_window_start_dragging")).toBe(0);
    expect([onButton, secondary]).toEqual([true, true]);
  });

  it("maximises on a double-click of the strip, not of its controls or of what renames itself", async () => {
    const title = strip();
    fireEvent.doubleClick(title);
    fireEvent.doubleClick(screen.getByText("Action"));
    fireEvent.doubleClick(screen.getByText("Renamed by a double-click"));
    await Promise.resolve();
    expect(called("shell_window_toggle_maximize")).toBe(1);
  });

  it("the second press of a double-click starts no drag", async () => {
    const title = strip();
    fireEvent.mouseDown(title, { button: 0, buttons: 1, detail: 2, screenX: 100, screenY: 100 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 160, screenY: 100 });
    await Promise.resolve();
    expect(called("shell_window_start_dragging")).toBe(0);
  });
});
