import { describe, expect, it } from "vitest";
import { AVATAR_PALETTE, avatarStrokes, defaultAvatar, fnv1a } from "./avatar";

describe("avatar drawing", () => {
  it("hashes with 32-bit FNV-1a over UTF-8", () => {
    expect(fnv1a("")).toBe(0x811c9dc5);
    expect(fnv1a("a")).toBe(0xe40c292c);
    expect(fnv1a("foobar")).toBe(0xbf9cf968);
    expect(defaultAvatar("a")).toBe(0xe40c292c % 15);
  });

  it.each([
    // number → stroke count range of its family
    [0, 16, 21],
    [1, 24, 24],
    [2, 16, 21],
    [3, 26, 35],
    [4, 27, 27],
  ])("avatar %i draws its family's strokes the same way every time", (number, min, max) => {
    const first = avatarStrokes("ada@example.com", number);
    expect(avatarStrokes("ada@example.com", number)).toEqual(first);
    expect(first.length).toBeGreaterThanOrEqual(min);
    expect(first.length).toBeLessThanOrEqual(max);
    for (const stroke of first) {
      expect(AVATAR_PALETTE).toContain(stroke.colour);
      expect(stroke.d).not.toMatch(/NaN|Infinity/);
    }
  });

  it("another address or number draws another picture", () => {
    expect(avatarStrokes("ada@example.com", 5)).not.toEqual(avatarStrokes("bob@example.com", 5));
    expect(avatarStrokes("ada@example.com", 5)).not.toEqual(avatarStrokes("ada@example.com", 10));
  });
});
