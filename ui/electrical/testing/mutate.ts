// Test support: the seeded mutations the file readers are fed. One seed always gives the same
// mutated bytes of the same source, whatever run asked for it, so a failing case replays from
// its seed alone.
//
//   mutate(source, seed, profile) → {bytes, steps}   (steps: what was done, for the report)
//   Profile: the format's nesting openers, its words, and whether its numbers are binary fields.
//
// Each case stacks one to four steps: truncation, flipped or replaced bytes, a duplicated or a
// deleted span, deep nesting, a number made huge, a long string, or one of the format's own
// words inserted (constructs KiCad never writes but other writers may).

export type Profile = {
  /** Openers (and their closers) a deep nesting repeats, e.g. ["(", ")"]. */
  nest: [string, string][];
  /** Whole constructs of the format a step may insert. */
  words: string[];
  /** Binary formats: numbers are little-endian fields near these signatures, not digit runs. */
  anchors?: number[][];
};

export type Mutated = { bytes: Uint8Array; steps: string[] };

/** Mutated inputs stay below this size, so that one case stays a matter of milliseconds. */
export const MUTATED_MAX = 6 * 1024 * 1024;

/** A small, fast seeded generator (sfc32 fed by splitmix32). */
export class Random {
  private a: number;
  private b: number;
  private c: number;
  private d: number;
  constructor(seed: number) {
    let s = seed >>> 0;
    const next = () => {
      s = (s + 0x9e3779b9) >>> 0;
      let z = s;
      z = Math.imul(z ^ (z >>> 16), 0x85ebca6b);
      z = Math.imul(z ^ (z >>> 13), 0xc2b2ae35);
      return (z ^ (z >>> 16)) >>> 0;
    };
    this.a = next();
    this.b = next();
    this.c = next();
    this.d = next();
    for (let i = 0; i < 12; i++) this.u32();
  }
  u32(): number {
    const t = (((this.a + this.b) >>> 0) + this.d) >>> 0;
    this.d = (this.d + 1) >>> 0;
    this.a = this.b ^ (this.b >>> 9);
    this.b = (this.c + (this.c << 3)) >>> 0;
    this.c = ((this.c << 21) | (this.c >>> 11)) >>> 0;
    this.c = (this.c + t) >>> 0;
    return t;
  }
  /** 0 ≤ n < max. */
  below(max: number): number {
    return max <= 1 ? 0 : Math.floor((this.u32() / 4294967296) * max);
  }
  pick<T>(list: readonly T[]): T {
    return list[this.below(list.length)];
  }
  chance(p: number): boolean {
    return this.u32() / 4294967296 < p;
  }
  /** Spread over orders of magnitude: lo ≤ n ≤ hi, small values as likely as large ones. */
  logBetween(lo: number, hi: number): number {
    const t = this.u32() / 4294967296;
    return Math.floor(Math.exp(Math.log(lo) + t * (Math.log(hi + 1) - Math.log(lo))));
  }
}

const encoder = new TextEncoder();
const bytesOf = (text: string) => encoder.encode(text);

function splice(source: Uint8Array, at: number, remove: number, insert: Uint8Array): Uint8Array {
  const room = MUTATED_MAX - (source.length - remove);
  const piece = insert.length > room ? insert.subarray(0, Math.max(0, room)) : insert;
  const out = new Uint8Array(source.length - remove + piece.length);
  out.set(source.subarray(0, at), 0);
  out.set(piece, at);
  out.set(source.subarray(at + remove), at + piece.length);
  return out;
}

function repeat(unit: Uint8Array, count: number): Uint8Array {
  const n = Math.max(0, Math.min(count, Math.floor(MUTATED_MAX / Math.max(1, unit.length))));
  const out = new Uint8Array(unit.length * n);
  for (let i = 0; i < n; i++) out.set(unit, i * unit.length);
  return out;
}

// Numbers that break arithmetic, counts and allocations.
const HUGE = [
  "99999999999999999999",
  "4294967296",
  "2147483648",
  "-2147483649",
  "9007199254740993",
  "1e308",
  "-1e308",
  "1e400",
  "1" + "0".repeat(400),
  "0." + "0".repeat(400) + "1",
  "999999999",
  "100000000",
  "65536",
  "-1",
  "0",
  "-0",
  "NaN",
  "Infinity",
];
const FIELD_VALUES = [0xffffffff, 0x7fffffff, 0x80000000, 0xffff, 0x8000, 0, 1, 0xfffffff0];
// Bytes that end or open something in one format or another.
const SPECIAL = [0x28, 0x29, 0x22, 0x5c, 0x25, 0x2a, 0x2c, 0x3b, 0x0a, 0x0d, 0x09, 0x20, 0x00, 0xff, 0x7f, 0xc3, 0x2d, 0x2e, 0x30, 0x39];
const LONG_UNITS = ["a", " ", "(", ")", '"', "\\", "%", "*", ",", ";", "\n", "X", "0", "9", "-", ".", "é", "\t"];

const isDigit = (b: number) => b >= 0x30 && b <= 0x39;

/** The digit run (with its sign and decimal point) found first from a random position, half the
 * time in the first 4 KiB, where formats keep the numbers the rest is read by. */
function numberAt(bytes: Uint8Array, rng: Random): [number, number] | undefined {
  if (!bytes.length) return undefined;
  const from = rng.below(rng.chance(0.5) ? Math.min(bytes.length, 4096) : bytes.length);
  for (let k = 0; k < bytes.length; k++) {
    const i = (from + k) % bytes.length;
    if (!isDigit(bytes[i])) continue;
    let start = i;
    while (start > 0 && (isDigit(bytes[start - 1]) || bytes[start - 1] === 0x2e)) start--;
    if (start > 0 && bytes[start - 1] === 0x2d) start--;
    let end = i;
    while (end < bytes.length && (isDigit(bytes[end]) || bytes[end] === 0x2e)) end++;
    return [start, end];
  }
  return undefined;
}

function anchorsIn(bytes: Uint8Array, anchors: number[][]): number[] {
  const found: number[] = [];
  for (let i = 0; i + 4 <= bytes.length; i++)
    for (const sig of anchors) if (sig.every((b, k) => bytes[i + k] === b)) found.push(i);
  return found;
}

type Step = (bytes: Uint8Array, rng: Random, profile: Profile) => [Uint8Array, string] | undefined;

const STEPS: [string, number, Step][] = [
  [
    "truncate",
    2,
    (bytes, rng) => {
      const at = rng.below(bytes.length + 1);
      if (rng.chance(0.2)) return [bytes.slice(at), `drop the first ${at} bytes`];
      return [bytes.slice(0, at), `cut at byte ${at}`];
    },
  ],
  [
    "flip",
    3,
    (bytes, rng) => {
      if (!bytes.length) return undefined;
      const out = bytes.slice();
      const count = rng.logBetween(1, 16);
      const where: number[] = [];
      for (let k = 0; k < count; k++) {
        const i = rng.below(out.length);
        if (rng.chance(0.5)) out[i] ^= 1 << rng.below(8);
        else out[i] = rng.chance(0.6) ? rng.pick(SPECIAL) : rng.below(256);
        where.push(i);
      }
      return [out, `change ${count} bytes (first at ${where[0]})`];
    },
  ],
  [
    "duplicate",
    2,
    (bytes, rng) => {
      if (!bytes.length) return undefined;
      const a = rng.below(bytes.length);
      const length = Math.min(bytes.length - a, rng.logBetween(1, 65536));
      const times = rng.chance(0.3) ? rng.logBetween(2, 2000) : 1;
      const at = rng.below(bytes.length + 1);
      return [splice(bytes, at, 0, repeat(bytes.slice(a, a + length), times)), `copy ${length} bytes from ${a} to ${at}, ${times}×`];
    },
  ],
  [
    "delete",
    2,
    (bytes, rng) => {
      if (!bytes.length) return undefined;
      const a = rng.below(bytes.length);
      const length = Math.min(bytes.length - a, rng.logBetween(1, 65536));
      return [splice(bytes, a, length, new Uint8Array()), `delete ${length} bytes at ${a}`];
    },
  ],
  [
    "nest",
    1,
    (bytes, rng, profile) => {
      if (!profile.nest.length) return undefined;
      const [open, close] = rng.pick(profile.nest);
      const depth = rng.logBetween(200, 200_000);
      const at = rng.below(bytes.length + 1);
      const closed = rng.chance(0.5);
      const run = bytesOf(open.repeat(depth) + (closed ? close.repeat(depth) : ""));
      return [splice(bytes, at, 0, run), `nest ${JSON.stringify(open)} ${depth} deep at ${at}${closed ? ", closed" : ""}`];
    },
  ],
  [
    "huge",
    3,
    (bytes, rng, profile) => {
      if (profile.anchors) {
        const found = anchorsIn(bytes, profile.anchors);
        const at = found.length && rng.chance(0.8) ? rng.pick(found) + rng.below(46) : rng.below(bytes.length);
        const width = rng.chance(0.5) ? 4 : 2;
        if (at + width > bytes.length) return undefined;
        const out = bytes.slice();
        const value = rng.chance(0.8) ? rng.pick(FIELD_VALUES) : rng.u32();
        for (let k = 0; k < width; k++) out[at + k] = (value >>> (8 * k)) & 0xff;
        return [out, `write ${width}-byte field ${value} at ${at}`];
      }
      const span = numberAt(bytes, rng);
      if (!span) return undefined;
      const value = rng.chance(0.1) ? "9".repeat(rng.logBetween(500, 200_000)) : rng.pick(HUGE);
      return [splice(bytes, span[0], span[1] - span[0], bytesOf(value)), `number at ${span[0]} → ${value.length > 40 ? `${value.length} digits` : value}`];
    },
  ],
  [
    "long",
    2,
    (bytes, rng) => {
      const length = rng.logBetween(1000, 2_000_000);
      const at = rng.below(bytes.length + 1);
      if (rng.chance(0.3) && bytes.length) {
        // A stretch of the file itself, repeated.
        const a = rng.below(bytes.length);
        const unit = bytes.slice(a, a + rng.logBetween(1, 64));
        return [splice(bytes, at, 0, repeat(unit, Math.ceil(length / unit.length))), `repeat ${unit.length} bytes from ${a} to ${length} bytes at ${at}`];
      }
      const unit = rng.pick(LONG_UNITS);
      const quoted = rng.chance(0.3);
      const run = bytesOf((quoted ? '"' : "") + unit.repeat(length) + (quoted ? '"' : ""));
      return [splice(bytes, at, 0, run), `${quoted ? "quoted " : ""}run of ${length} ${JSON.stringify(unit)} at ${at}`];
    },
  ],
  [
    "word",
    2,
    (bytes, rng, profile) => {
      if (!profile.words.length) return undefined;
      const word = rng.pick(profile.words);
      const at = rng.below(bytes.length + 1);
      const times = rng.chance(0.2) ? rng.logBetween(2, 5000) : 1;
      return [splice(bytes, at, 0, repeat(bytesOf(word), times)), `insert ${JSON.stringify(word.length > 40 ? word.slice(0, 40) + "…" : word)} at ${at}${times > 1 ? `, ${times}×` : ""}`];
    },
  ],
];
const TOTAL_WEIGHT = STEPS.reduce((sum, [, weight]) => sum + weight, 0);

function pickStep(rng: Random): Step {
  let n = rng.below(TOTAL_WEIGHT);
  for (const [, weight, step] of STEPS) {
    if (n < weight) return step;
    n -= weight;
  }
  return STEPS[0][2];
}

export function mutate(source: Uint8Array, seed: number, profile: Profile): Mutated {
  const rng = new Random(seed);
  const count = 1 + rng.below(rng.chance(0.6) ? 1 : 4);
  let bytes = source;
  const steps: string[] = [];
  for (let k = 0; k < count; k++) {
    // A step that has nothing to work on (no number, an empty file) gives way to another.
    for (let attempt = 0; attempt < 4; attempt++) {
      const done = pickStep(rng)(bytes, rng, profile);
      if (!done) continue;
      bytes = done[0];
      steps.push(done[1]);
      break;
    }
  }
  return { bytes, steps };
}
