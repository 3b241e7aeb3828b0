import { describe, expect, it } from "vitest";
import { toastsBottom, type PageBox } from "./toasts";

const box = (left: number, top: number, right: number, bottom: number): PageBox => ({ left, top, right, bottom });

describe("toastsBottom", () => {
  it.each<[string, number, number, PageBox[], number]>([
    ["no composer on the page", 1440, 900, [], 16],
    // The composer runs under the toasts' column at the bottom right: rise 8 px above it.
    ["the composer under the column", 1440, 900, [box(260, 760, 1440, 900)], 900 - 760 + 8],
    ["the narrowest window", 960, 600, [box(260, 470, 960, 600)], 600 - 470 + 8],
    // A right panel takes the corner: the composer ends left of the column, the toasts stay low.
    ["the composer left of the column", 1440, 900, [box(260, 760, 900, 900)], 16],
    ["the composer ends 1 px into the column", 1440, 900, [box(260, 760, 985, 900)], 148],
    // The terminal panel pushes the composer up; the stack follows it.
    ["the composer above the terminal", 1440, 900, [box(260, 420, 1440, 560)], 900 - 420 + 8],
    ["two composers: the higher one counts", 1440, 900, [box(260, 760, 1440, 900), box(700, 700, 1440, 900)], 208],
    ["a composer not laid out", 1440, 900, [box(0, 0, 0, 0)], 16],
    // However high the composer, one toast still fits inside the window.
    ["a composer scrolled past the top", 1440, 900, [box(260, -40, 1440, 100)], 900 - 16 - 48],
    ["a window too low for anything", 1440, 50, [box(260, 10, 1440, 50)], 16],
  ])("%s", (_, width, height, composers, bottom) => {
    expect(toastsBottom(width, height, composers)).toBe(bottom);
  });
});
