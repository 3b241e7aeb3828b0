import { describe, expect, it } from "vitest";
import { menuMinWidth, placeMenu } from "./menuPlacement";

const viewport = { width: 1000, height: 800 };
const size = { width: 200, height: 300 };

describe("placeMenu", () => {
  it.each([
    ["at the point", { x: 100, y: 100 }, { left: 100, top: 100 }],
    ["aligned right from the point", { x: 500, y: 100, alignRight: true }, { left: 300, top: 100 }],
    ["moved left to keep 8 px from the right edge", { x: 950, y: 100 }, { left: 792, top: 100 }],
    ["upwards from the point minus 8 near the bottom", { x: 100, y: 700 }, { left: 100, top: 392 }],
    ["upwards from `above` under an element", { x: 100, y: 700, above: 660 }, { left: 100, top: 360 }],
    ["near the bottom-right corner: up and to the left", { x: 990, y: 790 }, { left: 792, top: 482 }],
    ["never closer than 8 px to the left and top", { x: -50, y: 250, above: 100 }, { left: 8, top: 250 }],
    ["a tall menu that fits neither way stays 8 px from the top", { x: 10, y: 600 }, { left: 10, top: 292 }],
  ])("%s", (_name, anchor, expected) => {
    expect(placeMenu(anchor, size, viewport)).toEqual(expected);
  });

  it("is at least 180 px wide, or as wide as asked", () => {
    expect(menuMinWidth({ x: 0, y: 0 })).toBe(180);
    expect(menuMinWidth({ x: 0, y: 0, minWidth: 240 })).toBe(240);
  });
});
