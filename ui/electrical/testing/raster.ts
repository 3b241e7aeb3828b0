// Test support: SVG drawings rasterised by librsvg (rsvg-convert) at one scale and compared by
// their inked pixels, as a person comparing two plots would. Node only.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { requireProgram } from "./kicadFixture";

export type Ink = { width: number; height: number; ink: Uint8Array };

const RSVG = "/usr/bin/rsvg-convert";
const CONVERT = "/usr/bin/convert-im6.q16";

/** The SVG's dark pixels at `dpi` (its size must be given in mm or other absolute units). */
export function rasterise(svg: string, dpi = 508): Ink {
  requireProgram(RSVG, "rsvg-convert");
  requireProgram(CONVERT, "ImageMagick");
  const dir = mkdtempSync(join(tmpdir(), "brindlex-raster-"));
  try {
    const file = join(dir, "in.svg");
    writeFileSync(file, svg);
    const png = execFileSync(RSVG, ["--dpi-x", String(dpi), "--dpi-y", String(dpi), "-b", "white", file], { maxBuffer: 1 << 30 });
    const pgm = execFileSync(CONVERT, ["png:-", "-colorspace", "Gray", "-depth", "8", "pgm:-"], { input: png, maxBuffer: 1 << 30 });
    // P5 <width> <height> <max> then the bytes.
    const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(pgm.subarray(0, 64).toString("latin1"));
    if (!header) throw new Error("not a PGM image");
    const width = Number(header[1]);
    const height = Number(header[2]);
    const pixels = pgm.subarray(header[0].length);
    const ink = new Uint8Array(width * height);
    for (let i = 0; i < ink.length; i++) ink[i] = pixels[i] < 128 ? 1 : 0;
    return { width, height, ink };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Every `f` × `f` block inked when any of its pixels is. */
function shrink(a: Ink, f: number): Ink {
  const width = Math.ceil(a.width / f);
  const height = Math.ceil(a.height / f);
  const ink = new Uint8Array(width * height);
  for (let y = 0; y < a.height; y++) for (let x = 0; x < a.width; x++) if (a.ink[y * a.width + x]) ink[Math.floor(y / f) * width + Math.floor(x / f)] = 1;
  return { width, height, ink };
}

/** |A ∩ B| / |A ∪ B| with B moved by (dx, dy). */
function iou(a: Ink, b: Ink, dx: number, dy: number): number {
  let both = 0;
  let either = 0;
  const x0 = Math.min(0, dx);
  const y0 = Math.min(0, dy);
  const x1 = Math.max(a.width, b.width + dx);
  const y1 = Math.max(a.height, b.height + dy);
  for (let y = y0; y < y1; y++)
    for (let x = x0; x < x1; x++) {
      const inA = x >= 0 && y >= 0 && x < a.width && y < a.height ? a.ink[y * a.width + x] : 0;
      const bx = x - dx;
      const by = y - dy;
      const inB = bx >= 0 && by >= 0 && bx < b.width && by < b.height ? b.ink[by * b.width + bx] : 0;
      both += inA & inB;
      either += inA | inB;
    }
  return either ? both / either : 0;
}

/** Inked pixels in both over inked pixels in either, at the shift that overlaps them best:
 * searched over a fifth of the drawing's size on small copies, then refined level by level
 * (each twice the size of the last) up to the full pixels. */
export function inkOverlap(a: Ink, b: Ink): number {
  return bestOverlap(a, b).score;
}

/** The best shift of `b` onto `a` and its overlap. */
export function bestOverlap(a: Ink, b: Ink): { score: number; dx: number; dy: number } {
  const levels: [Ink, Ink][] = [[a, b]];
  while (Math.max(levels[0][0].width, levels[0][0].height, levels[0][1].width, levels[0][1].height) > 200) levels.unshift([shrink(levels[0][0], 2), shrink(levels[0][1], 2)]);
  let best = { dx: 0, dy: 0, score: -1 };
  levels.forEach(([la, lb], level) => {
    const range = level === 0 ? Math.ceil(Math.max(la.width, la.height) / 5) : 2;
    const centre = level === 0 ? { dx: 0, dy: 0 } : { dx: best.dx * 2, dy: best.dy * 2 };
    best = { ...centre, score: -1 };
    for (let dy = centre.dy - range; dy <= centre.dy + range; dy++)
      for (let dx = centre.dx - range; dx <= centre.dx + range; dx++) {
        const score = iou(la, lb, dx, dy);
        if (score > best.score) best = { dx, dy, score };
      }
  });
  return best;
}

/** The overlap inside one box (pixels, inclusive), both drawings in the same frame. */
export function inkOverlapIn(a: Ink, b: Ink, box: { x0: number; y0: number; x1: number; y1: number }): number {
  let both = 0;
  let either = 0;
  for (let y = Math.max(0, box.y0); y <= Math.min(a.height - 1, b.height - 1, box.y1); y++)
    for (let x = Math.max(0, box.x0); x <= Math.min(a.width - 1, b.width - 1, box.x1); x++) {
      const inA = a.ink[y * a.width + x];
      const inB = b.ink[y * b.width + x];
      both += inA & inB;
      either += inA | inB;
    }
  return either ? both / either : 1;
}
