import { describe, expect, it } from "vitest";
import { AVATAR_PALETTE, avatarStrokes, defaultAvatar, fnv1a, mulberry32 } from "./avatar";

describe("avatar drawing", () => {
  it("hashes with FNV-1a (32 bits)", () => {
    // Published FNV-1a test vectors.
    expect(fnv1a("")).toBe(0x811c9dc5);
    expect(fnv1a("a")).toBe(0xe40c292c);
    expect(fnv1a("foobar")).toBe(0xbf9cf968);
  });

  it("draws from mulberry32", () => {
    const draw = mulberry32(1);
    // Reference values of mulberry32 seeded with 1.
    expect(draw()).toBeCloseTo(0.6270739405881613, 12);
    expect(draw()).toBeCloseTo(0.002735721180215478, 12);
  });

  it("chooses the default avatar from the hash", () => {
    expect(defaultAvatar("ada@example.com")).toBe(fnv1a("ada@example.com") % 15);
  });

  it("draws the same picture for the same address and number, and another for another number", () => {
    for (let n = 0; n < 15; n++) {
      expect(avatarStrokes("ada@example.com", n)).toEqual(avatarStrokes("ada@example.com", n));
    }
    expect(avatarStrokes("ada@example.com", 3)).not.toEqual(avatarStrokes("ada@example.com", 8));
    expect(avatarStrokes("ada@example.com", 3)).not.toEqual(avatarStrokes("bob@example.com", 3));
  });

  it.each([
    [0, 16, 21, /^M.*L/],
    [1, 24, 24, /^M.*L/],
    [2, 16, 21, /Q/],
    [3, 26, 35, /^M.*L/],
    [4, 27, 27, /^M.*L/],
  ])("number %i makes its family's strokes", (family, min, max, shape) => {
    for (const number of [family, family + 5, family + 10]) {
      const strokes = avatarStrokes("grace@example.com", number);
      expect(strokes.length).toBeGreaterThanOrEqual(min);
      expect(strokes.length).toBeLessThanOrEqual(max);
      for (const stroke of strokes) {
        expect(stroke.d).toMatch(shape);
        expect(AVATAR_PALETTE).toContain(stroke.color);
      }
    }
  });

  it("keeps a fixed picture for a fixed address (a change here changes every user's avatar)", () => {
    const strokes = avatarStrokes("ada@example.com", 2);
    expect({ count: strokes.length, first: strokes[0], last: strokes.at(-1) }).toMatchSnapshot();
  });
});
