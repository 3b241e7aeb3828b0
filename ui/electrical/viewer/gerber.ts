// Gerber RS-274X (with X2 attributes) read into dark and clear shapes: standard and macro
// apertures (every macro primitive, expressions, exposure off), flashes, linear and circular
// draws (multi and single quadrant), regions, load polarity, step and repeat, inch and mm,
// absolute and incremental, leading and trailing zero omission. Coordinates in mm, Y up.
//
//   readGerber(text) → GerberImage   (never throws: what cannot be read becomes `warnings`)

import { circlePoints, rotate as rotateDown, type Pt, type Shape } from "./geometry";

export type GerberObject = {
  shape: Shape;
  dark: boolean;
  /** From %TO: the component, its pad and the net. */
  ref?: string;
  pad?: string;
  net?: string;
  kind: "pad" | "track" | "region" | "graphic";
};

export type GerberImage = {
  objects: GerberObject[];
  /** %TF.FileFunction split at commas ("Copper", "L1", "Top"), or empty. */
  fileFunction: string[];
  negative: boolean;
  warnings: string[];
};

/** Gerber's angles turn counter-clockwise with Y up. */
const rotateUp = (p: Pt, deg: number): Pt => {
  const [x, y] = rotateDown([p[0], -p[1]], deg);
  return [x, -y];
};

type Part = { shape: Shape; dark: boolean };
type Aperture = { parts: Part[]; circle?: number; rect?: [number, number] };

// ---- aperture macros --------------------------------------------------------------------------

/** A macro expression: a plain number as it is, anything else made into a function. */
type Expr = number | ((vars: Map<number, number>) => number);
type Fn = Exclude<Expr, number>;

const evaluate = (e: Expr, vars: Map<number, number>) => (typeof e === "number" ? e : e(vars));
// One way to match each number, so that a long run of digits before something else fails at once.
const PLAIN = /^[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?$/;

// Reading an expression recurses once per parenthesis or sign, evaluating it once per operator,
// and each of its tokens costs a function. Far longer, deeper or more of them than any writer
// makes are refused instead: each expression up to `length` characters and `depth` levels, the
// expressions of one file `tokens` tokens in all.
const EXPR_LIMITS = { length: 4096, depth: 64, tokens: 100_000 };

/** Arithmetic of macro bodies: + - x (or X) / and parentheses over numbers and $n; undefined
 * past EXPR_LIMITS (`budget` holds the file's tokens left). */
function parseExpr(source: string, budget: { tokens: number }): Expr | undefined {
  const plain = source.trim();
  if (!plain) return 0;
  if (PLAIN.test(plain)) {
    const value = Number(plain);
    return Number.isFinite(value) ? value : 0;
  }
  if (source.length > EXPR_LIMITS.length) return undefined;
  const tokens = source.replace(/\s+/g, "").match(/\$\d+|\d*\.?\d+(?:[eE][-+]?\d+)?|[-+xX/()]/g) ?? [];
  budget.tokens -= tokens.length;
  if (budget.tokens < 0) return undefined;
  let i = 0;
  let depth = 0;
  let tooDeep = false;
  const primary = (): Fn => {
    if (++depth > EXPR_LIMITS.depth) {
      tooDeep = true;
      depth--;
      return () => 0;
    }
    const t = tokens[i++];
    let out: Fn;
    if (t === "(") {
      out = sum();
      i++;
    } else if (t === "-") {
      const inner = primary();
      out = (v) => -inner(v);
    } else if (t === "+") out = primary();
    else if (t !== undefined && t.startsWith("$")) {
      const n = Number(t.slice(1));
      out = (v) => v.get(n) ?? 0;
    } else {
      const value = Number(t);
      out = () => (Number.isFinite(value) ? value : 0);
    }
    depth--;
    return out;
  };
  const product = (): Fn => {
    let left = primary();
    while (tokens[i] === "x" || tokens[i] === "X" || tokens[i] === "/") {
      const op = tokens[i++];
      const right = primary();
      const l = left;
      left = op === "/" ? (v) => l(v) / right(v) : (v) => l(v) * right(v);
    }
    return left;
  };
  const sum = (): Fn => {
    let left = product();
    while (tokens[i] === "+" || tokens[i] === "-") {
      const op = tokens[i++];
      const right = product();
      const l = left;
      left = op === "+" ? (v) => l(v) + right(v) : (v) => l(v) - right(v);
    }
    return left;
  };
  const expr = sum();
  return tooDeep ? undefined : expr;
}

type Statement = { assign?: number; expr?: Expr; code?: number; args?: Expr[] };

/** The macro's statements; undefined when one of its expressions is past EXPR_LIMITS. */
function parseMacro(body: string[], budget: { tokens: number }): Statement[] | undefined {
  const out: Statement[] = [];
  for (const raw of body) {
    const statement = raw.trim();
    if (!statement || statement.startsWith("0")) continue;
    const assign = /^\$(\d+)=(.*)$/.exec(statement);
    if (assign) {
      const expr = parseExpr(assign[2], budget);
      if (expr === undefined) return undefined;
      out.push({ assign: Number(assign[1]), expr });
      continue;
    }
    const [code, ...args] = statement.split(",");
    const exprs: Expr[] = [];
    for (const arg of args) {
      const expr = parseExpr(arg, budget);
      if (expr === undefined) return undefined;
      exprs.push(expr);
    }
    out.push({ code: Number(code), args: exprs });
  }
  return out;
}

function rectPoly(cx: number, cy: number, w: number, h: number): Pt[] {
  return [
    [cx - w / 2, cy - h / 2],
    [cx + w / 2, cy - h / 2],
    [cx + w / 2, cy + h / 2],
    [cx - w / 2, cy + h / 2],
  ];
}

function thermal(cx: number, cy: number, outer: number, inner: number, gap: number): Pt[][] {
  // Four quarter rings between the two circles, with the gap cut out along both axes.
  const ro = outer / 2;
  const ri = inner / 2;
  const g = gap / 2;
  const pieces: Pt[][] = [];
  for (let q = 0; q < 4; q++) {
    const base = (q * Math.PI) / 2;
    const a0o = base + Math.asin(Math.min(1, g / ro));
    const a1o = base + Math.PI / 2 - Math.asin(Math.min(1, g / ro));
    const a0i = base + Math.asin(Math.min(1, g / Math.max(ri, 1e-9)));
    const a1i = base + Math.PI / 2 - Math.asin(Math.min(1, g / Math.max(ri, 1e-9)));
    const ring: Pt[] = [];
    for (let k = 0; k <= 8; k++) {
      const t = a0o + ((a1o - a0o) * k) / 8;
      ring.push([cx + ro * Math.cos(t), cy + ro * Math.sin(t)]);
    }
    if (ri > g)
      for (let k = 8; k >= 0; k--) {
        const t = a0i + ((a1i - a0i) * k) / 8;
        ring.push([cx + ri * Math.cos(t), cy + ri * Math.sin(t)]);
      }
    else ring.push([cx + g * Math.sign(Math.cos(base + Math.PI / 4)), cy + g * Math.sign(Math.sin(base + Math.PI / 4))]);
    pieces.push(ring);
  }
  return pieces;
}

/** The most vertices of a regular polygon, and rings of a moiré, drawn (the format's own
 * polygons have at most 12). */
const VERTICES = 1000;

function evaluateMacro(statements: Statement[], params: number[]): Part[] {
  const vars = new Map<number, number>();
  params.forEach((value, i) => vars.set(i + 1, value));
  const parts: Part[] = [];
  for (const s of statements) {
    if (s.assign !== undefined && s.expr !== undefined) {
      vars.set(s.assign, evaluate(s.expr, vars));
      continue;
    }
    const a = (s.args ?? []).map((e) => evaluate(e, vars));
    const dark = a[0] !== 0;
    const turn = (pts: Pt[], deg: number) => (deg ? pts.map((p) => rotateUp(p, deg)) : pts);
    switch (s.code) {
      case 1: {
        const [, d, x, y, rot = 0] = a;
        const c = rotateUp([x, y], rot);
        parts.push({ shape: { t: "circle", c, r: d / 2 }, dark });
        break;
      }
      case 2:
      case 20: {
        const [, w, x1, y1, x2, y2, rot = 0] = a;
        const len = Math.hypot(x2 - x1, y2 - y1);
        if (len === 0) break;
        const nx = (-(y2 - y1) / len) * (w / 2);
        const ny = ((x2 - x1) / len) * (w / 2);
        const pts: Pt[] = [
          [x1 + nx, y1 + ny],
          [x2 + nx, y2 + ny],
          [x2 - nx, y2 - ny],
          [x1 - nx, y1 - ny],
        ];
        parts.push({ shape: { t: "poly", pts: turn(pts, rot) }, dark });
        break;
      }
      case 21: {
        const [, w, h, cx, cy, rot = 0] = a;
        parts.push({ shape: { t: "poly", pts: turn(rectPoly(cx, cy, w, h), rot) }, dark });
        break;
      }
      case 22: {
        const [, w, h, x, y, rot = 0] = a;
        parts.push({ shape: { t: "poly", pts: turn(rectPoly(x + w / 2, y + h / 2, w, h), rot) }, dark });
        break;
      }
      case 4: {
        const n = a[1];
        // A vertex count past the coordinates given is no outline.
        if (!(Number.isInteger(n) && n >= 1 && a.length >= 4 + 2 * n)) break;
        const pts: Pt[] = [];
        for (let k = 0; k <= n; k++) pts.push([a[2 + 2 * k], a[3 + 2 * k]]);
        const rot = a[2 + 2 * (n + 1)] ?? 0;
        parts.push({ shape: { t: "poly", pts: turn(pts.slice(0, -1), rot) }, dark });
        break;
      }
      case 5: {
        const [, n, cx, cy, d, rot = 0] = a;
        if (!(n >= 3 && n <= VERTICES)) break;
        const pts: Pt[] = [];
        for (let k = 0; k < n; k++) {
          const t = (2 * Math.PI * k) / n;
          pts.push([cx + (d / 2) * Math.cos(t), cy + (d / 2) * Math.sin(t)]);
        }
        parts.push({ shape: { t: "poly", pts: turn(pts, rot) }, dark });
        break;
      }
      case 6: {
        // Moiré (withdrawn from the format): rings and a cross hair.
        const [cx, cy, d, ring, gap, count, crossW, crossL, rot = 0] = a;
        let r = d / 2;
        for (let k = 0; k < Math.min(count, VERTICES) && r > 0; k++) {
          parts.push({ shape: { t: "ring", c: rotateUp([cx, cy], rot), r: r - ring / 2, w: ring }, dark: true });
          r -= ring + gap;
        }
        parts.push({ shape: { t: "poly", pts: turn(rectPoly(cx, cy, crossL, crossW), rot) }, dark: true });
        parts.push({ shape: { t: "poly", pts: turn(rectPoly(cx, cy, crossW, crossL), rot) }, dark: true });
        break;
      }
      case 7: {
        const [cx, cy, outer, inner, gap, rot = 0] = a;
        for (const piece of thermal(cx, cy, outer, inner, gap)) parts.push({ shape: { t: "poly", pts: turn(piece, rot) }, dark: true });
        break;
      }
    }
  }
  return parts;
}

function standardAperture(kind: string, p: number[]): Aperture {
  const withHole = (outline: Pt[], hole: number | undefined): Part[] =>
    hole ? [{ shape: { t: "poly", pts: outline, holes: [circlePoints([0, 0], hole / 2, 24)] }, dark: true }] : [{ shape: { t: "poly", pts: outline }, dark: true }];
  switch (kind) {
    case "C": {
      const [d, hole] = p;
      return { parts: hole ? withHole(circlePoints([0, 0], d / 2, 48), hole) : [{ shape: { t: "circle", c: [0, 0], r: d / 2 }, dark: true }], circle: d };
    }
    case "R": {
      const [w, h = w, hole] = p;
      return { parts: withHole(rectPoly(0, 0, w, h), hole), rect: [w, h] };
    }
    case "O": {
      const [w, h = w, hole] = p;
      const r = Math.min(w, h) / 2;
      const outline: Pt[] = [];
      const ends: Pt[] = w >= h ? [[w / 2 - r, 0], [-(w / 2 - r), 0]] : [[0, h / 2 - r], [0, -(h / 2 - r)]];
      const start = w >= h ? -Math.PI / 2 : 0;
      for (let e = 0; e < 2; e++)
        for (let k = 0; k <= 12; k++) {
          const t = start + e * Math.PI + (Math.PI * k) / 12;
          outline.push([ends[e][0] + r * Math.cos(t), ends[e][1] + r * Math.sin(t)]);
        }
      return { parts: withHole(outline, hole) };
    }
    case "P": {
      const [d, n = 3, rot = 0, hole] = p;
      if (!(n >= 3 && n <= VERTICES)) return { parts: [] };
      const outline: Pt[] = [];
      for (let k = 0; k < n; k++) {
        const t = ((rot + (360 * k) / n) * Math.PI) / 180;
        outline.push([(d / 2) * Math.cos(t), (d / 2) * Math.sin(t)]);
      }
      return { parts: withHole(outline, hole) };
    }
  }
  return { parts: [] };
}

function moveShape(shape: Shape, dx: number, dy: number): Shape {
  const m = (p: Pt): Pt => [p[0] + dx, p[1] + dy];
  switch (shape.t) {
    case "circle":
      return { ...shape, c: m(shape.c) };
    case "ring":
      return { ...shape, c: m(shape.c) };
    case "poly":
      return { t: "poly", pts: shape.pts.map(m), holes: shape.holes?.map((h) => h.map(m)) };
    case "line":
      return { ...shape, a: m(shape.a), b: m(shape.b) };
    case "arc":
      return { ...shape, a: m(shape.a), m: m(shape.m), b: m(shape.b) };
    case "polyline":
      return { ...shape, pts: shape.pts.map(m) };
  }
}

/** Convex hull (monotone chain), for rectangle apertures dragged along a line. */
function hull(points: Pt[]): Pt[] {
  const pts = [...points].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const cross = (o: Pt, a: Pt, b: Pt) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  const lower: Pt[] = [];
  for (const p of pts) {
    while (lower.length >= 2 && cross(lower[lower.length - 2], lower[lower.length - 1], p) <= 0) lower.pop();
    lower.push(p);
  }
  const upper: Pt[] = [];
  for (let i = pts.length - 1; i >= 0; i--) {
    const p = pts[i];
    while (upper.length >= 2 && cross(upper[upper.length - 2], upper[upper.length - 1], p) <= 0) upper.pop();
    upper.push(p);
  }
  return [...lower.slice(0, -1), ...upper.slice(0, -1)];
}

/** The arc from `a` to `b` about `c`, clockwise or not (Y up), as three points. */
function arcThrough(a: Pt, b: Pt, c: Pt, clockwise: boolean): [Pt, Pt, Pt] {
  const t0 = Math.atan2(a[1] - c[1], a[0] - c[0]);
  let t1 = Math.atan2(b[1] - c[1], b[0] - c[0]);
  const r = Math.hypot(a[0] - c[0], a[1] - c[1]);
  if (clockwise) {
    while (t1 >= t0) t1 -= 2 * Math.PI;
  } else while (t1 <= t0) t1 += 2 * Math.PI;
  const tm = (t0 + t1) / 2;
  return [a, [c[0] + r * Math.cos(tm), c[1] + r * Math.sin(tm)], b];
}

/** What the steps and repeats of one file may add, in points (a flash or a line counts one): a
 * panel of several large boards, not a runaway count. */
const REPEAT_POINTS = 2_000_000;

const pointCount = (shape: Shape) => (shape.t === "poly" ? shape.pts.length + (shape.holes ?? []).reduce((n, h) => n + h.length, 0) : shape.t === "polyline" ? shape.pts.length : 1);

// ---- the reader -------------------------------------------------------------------------------

type Format = { zeros: string; absolute: boolean; xi: number; xd: number; yi: number; yd: number };
type Repeat = { x: number; y: number; i: number; j: number; start: number };

/** What the reader holds while it goes through a file: the graphics state (format, units,
 * aperture, point, interpolation, polarity, attributes), the macros and apertures defined so
 * far, and the region and step and repeat open. */
type Reader = {
  image: GerberImage;
  macros: Map<string, Statement[]>;
  exprBudget: { tokens: number };
  apertures: Map<number, Aperture>;
  format: Format;
  /** Millimetres per file unit. */
  scale: number;
  current: Aperture | undefined;
  x: number;
  y: number;
  mode: "G01" | "G02" | "G03";
  multiQuadrant: boolean;
  dark: boolean;
  inRegion: boolean;
  region: Pt[] | undefined;
  regionContours: Pt[][];
  repeat: Repeat | undefined;
  /** The points the steps and repeats added so far. */
  repeated: number;
  attrs: { ref?: string; pad?: string; net?: string };
  ended: boolean;
  /** The operation code is modal in older files: coordinates alone repeat the last one. */
  lastOperation: number;
};

function newReader(): Reader {
  return {
    image: { objects: [], fileFunction: [], negative: false, warnings: [] },
    macros: new Map(),
    exprBudget: { tokens: EXPR_LIMITS.tokens },
    apertures: new Map(),
    format: { zeros: "L", absolute: true, xi: 4, xd: 6, yi: 4, yd: 6 },
    scale: 1,
    current: undefined,
    x: 0,
    y: 0,
    mode: "G01",
    multiQuadrant: true,
    dark: true,
    inRegion: false,
    region: undefined,
    regionContours: [],
    repeat: undefined,
    repeated: 0,
    attrs: {},
    ended: false,
    lastOperation: 1,
  };
}

/** Goes through the file block by block: extended commands between percent signs, words of
 * function codes and coordinates ending in an asterisk (G04 comments skipped), until M02. */
export function readGerber(source: string): GerberImage {
  const reader = newReader();
  let at = 0;
  const end = source.length;
  while (at < end && !reader.ended) {
    const c = source[at];
    if (c === "%") {
      const close = source.indexOf("%", at + 1);
      if (close < 0) break;
      extended(reader, source.slice(at + 1, close).replace(/[\r\n]/g, ""));
      at = close + 1;
    } else if (c === "\r" || c === "\n" || c === " " || c === "\t") at++;
    else {
      const close = source.indexOf("*", at);
      const word = source.slice(at, close < 0 ? end : close).replace(/\s/g, "");
      at = close < 0 ? end : close + 1;
      if (!word || word.startsWith("G04") || word.startsWith("G4")) continue;
      operate(reader, word);
    }
  }
  if (reader.inRegion) flushRegion(reader);
  endRepeat(reader);
  return reader.image;
}

function warn(reader: Reader, text: string): void {
  const { warnings } = reader.image;
  if (warnings.length < 20 && !warnings.includes(text)) warnings.push(text);
}

function push(reader: Reader, shape: Shape, kind: GerberObject["kind"], dark = reader.dark): void {
  reader.image.objects.push({ shape, dark, kind, ...reader.attrs });
}

/** A coordinate of the file in mm: with a decimal point as written, else by the format's digits. */
function coordinate(reader: Reader, digits: string, axis: "x" | "y"): number {
  const { format, scale } = reader;
  if (digits.includes(".")) return Number(digits) * scale;
  const sign = digits.startsWith("-") ? -1 : 1;
  let body = digits.replace(/^[-+]/, "");
  const ints = axis === "x" ? format.xi : format.yi;
  const decs = axis === "x" ? format.xd : format.yd;
  if (format.zeros === "T") body = body.padEnd(ints + decs, "0");
  return (sign * Number(body)) / 10 ** decs * scale;
}

// ---- regions and steps and repeats ------------------------------------------------------------

function startRegion(reader: Reader): void {
  reader.region = undefined;
  reader.regionContours = [];
  reader.inRegion = true;
}

function endRegion(reader: Reader): void {
  reader.inRegion = false;
  flushRegion(reader);
}

function closeRegionContour(reader: Reader): void {
  if (reader.region && reader.region.length > 2) reader.regionContours.push(reader.region);
  reader.region = undefined;
}

function flushRegion(reader: Reader): void {
  closeRegionContour(reader);
  for (const contour of reader.regionContours) push(reader, { t: "poly", pts: contour }, "region");
  reader.regionContours = [];
}

/** Repeats the objects drawn since the step and repeat opened, unless that adds too many points. */
function endRepeat(reader: Reader): void {
  const { repeat, image } = reader;
  if (!repeat) return;
  reader.repeat = undefined;
  let made = 0;
  for (let k = repeat.start; k < image.objects.length; k++) made += pointCount(image.objects[k].shape);
  made *= repeat.x * repeat.y;
  if (!made || reader.repeated + made > REPEAT_POINTS) {
    if (made) warn(reader, "A step and repeat would make too many objects; its block is drawn once.");
    return;
  }
  reader.repeated += made;
  const block = image.objects.splice(repeat.start);
  for (let iy = 0; iy < repeat.y; iy++)
    for (let ix = 0; ix < repeat.x; ix++)
      for (const o of block) image.objects.push({ ...o, shape: moveShape(o.shape, ix * repeat.i, iy * repeat.j) });
}

// ---- function codes: G codes, the end of the file, D codes ------------------------------------

/** The G codes that set the graphics state (G04, a comment, ends the word). */
const G_CODES = new Map<number, (reader: Reader) => void>([
  [1, (r) => { r.mode = "G01"; }],
  [2, (r) => { r.mode = "G02"; }],
  [3, (r) => { r.mode = "G03"; }],
  [74, (r) => { r.multiQuadrant = false; }],
  [75, (r) => { r.multiQuadrant = true; }],
  [36, startRegion],
  [37, endRegion],
  [70, (r) => { r.scale = 25.4; }],
  [71, (r) => { r.scale = 1; }],
  [90, (r) => { r.format = { ...r.format, absolute: true }; }],
  [91, (r) => { r.format = { ...r.format, absolute: false }; }],
]);

const COORDINATES = /X([-+]?[\d.]+)|Y([-+]?[\d.]+)|I([-+]?[\d.]+)|J([-+]?[\d.]+)/g;

/** One word of function codes and coordinates. */
function operate(reader: Reader, word: string): void {
  const g = /G0?([0-9]+)/.exec(word);
  if (g) {
    const code = Number(g[1]);
    if (code === 4) return;
    G_CODES.get(code)?.(reader);
  }
  if (/^M0?2$|^M0?0$/.test(word)) {
    reader.ended = true;
    return;
  }
  const dSelect = /D(\d+)$/.exec(word);
  const { to, offset, given } = wordCoordinates(reader, word);
  const d = dSelect ? Number(dSelect[1]) : given ? reader.lastOperation : undefined;
  if (d === undefined) return;
  if (d >= 10) {
    reader.current = reader.apertures.get(d);
    if (!reader.current) warn(reader, `Aperture D${d} is used before it is defined.`);
    return;
  }
  reader.lastOperation = d;
  if (d === 2) {
    if (reader.inRegion) {
      closeRegionContour(reader);
      reader.region = [[to[0], to[1]]];
    }
  } else if (d === 1) drawTo(reader, to, offset);
  else if (d === 3) {
    if (!reader.current) return;
    flash(reader, reader.current, to);
  }
  reader.x = to[0];
  reader.y = to[1];
}

/** Where the word goes (the current point on an axis it does not give), the arc centre's offset
 * I J, and whether it gives any coordinate. */
function wordCoordinates(reader: Reader, word: string): { to: Pt; offset: Pt; given: boolean } {
  const { x, y, format } = reader;
  let nx = x;
  let ny = y;
  let i = 0;
  let j = 0;
  let given = false;
  for (const m of word.matchAll(COORDINATES)) {
    given = true;
    if (m[1] !== undefined) nx = format.absolute ? coordinate(reader, m[1], "x") : x + coordinate(reader, m[1], "x");
    if (m[2] !== undefined) ny = format.absolute ? coordinate(reader, m[2], "y") : y + coordinate(reader, m[2], "y");
    if (m[3] !== undefined) i = coordinate(reader, m[3], "x");
    if (m[4] !== undefined) j = coordinate(reader, m[4], "y");
  }
  return { to: [nx, ny], offset: [i, j], given };
}

/** D03: the aperture at `at`. An exposure-off primitive clears what lies beneath it too: simpler
 * than a mask per flash, and no writer we know of uses one. */
function flash(reader: Reader, aperture: Aperture, at: Pt): void {
  for (const part of aperture.parts) push(reader, moveShape(part.shape, at[0], at[1]), "pad", part.dark ? reader.dark : !reader.dark);
}

/** D01: a draw from the current point to `to`, into the open region or stroked with the aperture. */
function drawTo(reader: Reader, to: Pt, offset: Pt): void {
  const { points, arc } = segment(reader, to, offset);
  if (reader.inRegion) {
    if (!reader.region) reader.region = [[reader.x, reader.y]];
    reader.region.push(...points.slice(1));
  } else if (reader.current) stroke(reader, reader.current, points, arc);
}

/** The draw's points: a line's two, or an arc's (a full circle's) sampled, with the arc's three. */
function segment(reader: Reader, to: Pt, offset: Pt): { points: Pt[]; arc?: [Pt, Pt, Pt] } {
  const { x, y, mode, multiQuadrant } = reader;
  const [nx, ny] = to;
  const [i, j] = offset;
  if (mode === "G01") return { points: [[x, y], [nx, ny]] };
  const clockwise = mode === "G02";
  const centre: Pt = multiQuadrant ? [x + i, y + j] : singleQuadrantCentre([x, y], to, offset, clockwise);
  if (Math.hypot(nx - x, ny - y) < 1e-9 && multiQuadrant) {
    // A full circle.
    const pts = circlePoints(centre, Math.hypot(i, j), 48);
    return { points: [...pts, pts[0]] };
  }
  return { points: arcPoints([x, y], to, centre, clockwise), arc: arcThrough([x, y], [nx, ny], centre, clockwise) };
}

/** Single quadrant: the offsets are unsigned; the centre that makes a quarter turn at most, with
 * the start and end nearest the same radius. */
function singleQuadrantCentre(from: Pt, to: Pt, offset: Pt, clockwise: boolean): Pt {
  const [x, y] = from;
  const [nx, ny] = to;
  const [i, j] = offset;
  let centre: Pt = [x + i, y + j];
  let best = Infinity;
  for (const [si, sj] of [[1, 1], [1, -1], [-1, 1], [-1, -1]]) {
    const c: Pt = [x + si * Math.abs(i), y + sj * Math.abs(j)];
    const [, , end] = arcThrough([x, y], [nx, ny], c, clockwise);
    const span = Math.abs(Math.atan2(end[1] - c[1], end[0] - c[0]) - Math.atan2(y - c[1], x - c[0]));
    const error = Math.abs(Math.hypot(x - c[0], y - c[1]) - Math.hypot(nx - c[0], ny - c[1]));
    if (span <= Math.PI / 2 + 1e-6 && error < best) {
      best = error;
      centre = c;
    }
  }
  return centre;
}

/** The arc from `from` to `to` about `c`, a point every 7.5° at most. */
function arcPoints(from: Pt, to: Pt, c: Pt, clockwise: boolean): Pt[] {
  const [x, y] = from;
  const [nx, ny] = to;
  const t0 = Math.atan2(y - c[1], x - c[0]);
  let t1 = Math.atan2(ny - c[1], nx - c[0]);
  if (clockwise) while (t1 >= t0) t1 -= 2 * Math.PI;
  else while (t1 <= t0) t1 += 2 * Math.PI;
  const r = Math.hypot(x - c[0], y - c[1]);
  const n = Math.max(2, Math.ceil(Math.abs(t1 - t0) / (Math.PI / 24)));
  const points: Pt[] = [];
  for (let k = 0; k <= n; k++) {
    const t = t0 + ((t1 - t0) * k) / n;
    points.push([c[0] + r * Math.cos(t), c[1] + r * Math.sin(t)]);
  }
  return points;
}

/** A draw outside a region: a circle aperture's track, a rectangle dragged along each piece, any
 * other aperture as a hairline. */
function stroke(reader: Reader, aperture: Aperture, points: Pt[], arc: [Pt, Pt, Pt] | undefined): void {
  if (aperture.circle !== undefined) {
    const w = aperture.circle;
    if (arc && points.length > 2) push(reader, { t: "arc", a: arc[0], m: arc[1], b: arc[2], w }, "track");
    else if (points.length > 2) push(reader, { t: "polyline", pts: points, w }, "track");
    else push(reader, { t: "line", a: points[0], b: points[1], w }, "track");
  } else if (aperture.rect) {
    const [w, h] = aperture.rect;
    for (let k = 1; k < points.length; k++) {
      const corners = [points[k - 1], points[k]].flatMap(([px, py]) => rectPoly(px, py, w, h));
      push(reader, { t: "poly", pts: hull(corners) }, "track");
    }
  } else {
    warn(reader, "A draw with a non-circular aperture is drawn as a hairline.");
    push(reader, { t: "polyline", pts: points, w: 0 }, "track");
  }
}

// ---- extended commands ------------------------------------------------------------------------

type Command = (reader: Reader, words: string[]) => void;

/** The extended commands read, by their two letters; others are skipped. */
const COMMANDS = new Map<string, Command>([
  ["FS", setFormat],
  ["MO", (r, words) => { r.scale = words[0].startsWith("MOIN") ? 25.4 : 1; }],
  ["LP", (r, words) => { r.dark = words[0][2] !== "C"; }],
  ["AM", defineMacro],
  ["AD", defineAperture],
  ["SR", startRepeat],
  ["TF", fileAttribute],
  ["TO", objectAttribute],
  ["TD", deleteAttribute],
  ["IP", (r, words) => { if (words[0].includes("NEG")) warn(r, "Negative image polarity is drawn as positive."); }],
  ["AB", (r) => warn(r, "Block apertures are not drawn.")],
]);

function extended(reader: Reader, block: string): void {
  const words = block.split("*").filter((w) => w.length);
  COMMANDS.get(block.slice(0, 2))?.(reader, words);
}

function setFormat(reader: Reader, words: string[]): void {
  const m = /FS([LTD]?)([AI]?)X(\d)(\d)Y(\d)(\d)/.exec(words[0]);
  if (m) reader.format = { zeros: m[1] || "L", absolute: m[2] !== "I", xi: +m[3], xd: +m[4], yi: +m[5], yd: +m[6] };
}

function defineMacro(reader: Reader, words: string[]): void {
  const name = words[0].slice(2);
  const statements = parseMacro(words.slice(1), reader.exprBudget);
  if (!statements) warn(reader, `Aperture macro ${name} is too complex to draw.`);
  reader.macros.set(name, statements ?? []);
}

/** %ADD: a macro's aperture with its parameters, or a standard one (C, R, O, P) in mm. */
function defineAperture(reader: Reader, words: string[]): void {
  const m = /^ADD(\d+)([^,]+)(?:,(.*))?$/.exec(words[0]);
  if (!m) return;
  const { apertures, scale } = reader;
  const code = Number(m[1]);
  const params = (m[3] ?? "").split("X").filter((s) => s !== "").map(Number);
  const name = m[2];
  const macro = reader.macros.get(name);
  if (macro) apertures.set(code, { parts: evaluateMacro(macro, params) });
  else if (["C", "R", "O", "P"].includes(name)) apertures.set(code, standardAperture(name, params.map((v, k) => (name === "P" && k > 0 && k < 3 ? v : v * scale))));
  else warn(reader, `Aperture macro ${name} is not defined.`);
  if (macro && scale !== 1) {
    const aperture = apertures.get(code)!;
    aperture.parts = aperture.parts.map((part) => ({ ...part, shape: scaleShape(part.shape, scale) }));
  }
}

/** %SR: closes the open step and repeat and opens the one given, of up to 1000 by 1000 copies. */
function startRepeat(reader: Reader, words: string[]): void {
  endRepeat(reader);
  const m = /SR(?:X(\d+))?(?:Y(\d+))?(?:I([-\d.]+))?(?:J([-\d.]+))?/.exec(words[0]);
  if (!m || !(m[1] || m[2])) return;
  const nx = Number(m[1] ?? 1);
  const ny = Number(m[2] ?? 1);
  const { scale } = reader;
  if (nx > 1 || ny > 1) reader.repeat = { x: Math.min(nx, 1000), y: Math.min(ny, 1000), i: Number(m[3] ?? 0) * scale, j: Number(m[4] ?? 0) * scale, start: reader.image.objects.length };
}

function fileAttribute(reader: Reader, words: string[]): void {
  const [name, ...values] = words[0].slice(2).split(",");
  if (name === ".FileFunction") reader.image.fileFunction = values;
  if (name === ".FilePolarity") reader.image.negative = values[0] === "Negative";
}

/** %TO: the component, pad and net the objects that follow belong to. */
function objectAttribute(reader: Reader, words: string[]): void {
  const { attrs } = reader;
  const [name, ...values] = words[0].slice(2).split(",");
  if (name === ".P") {
    attrs.ref = values[0];
    attrs.pad = values[1];
  } else if (name === ".N") attrs.net = values.join(",");
  else if (name === ".C") attrs.ref = values[0];
}

/** %TD: deletes one object attribute, or all of them. */
function deleteAttribute(reader: Reader, words: string[]): void {
  const { attrs } = reader;
  const name = words[0].slice(2);
  if (!name || name === ".P") {
    delete attrs.pad;
    if (!name) delete attrs.ref;
  }
  if (!name || name === ".N") delete attrs.net;
  if (name === ".C") delete attrs.ref;
}

function scaleShape(shape: Shape, k: number): Shape {
  const m = (p: Pt): Pt => [p[0] * k, p[1] * k];
  switch (shape.t) {
    case "circle":
      return { t: "circle", c: m(shape.c), r: shape.r * k };
    case "ring":
      return { t: "ring", c: m(shape.c), r: shape.r * k, w: shape.w * k };
    case "poly":
      return { t: "poly", pts: shape.pts.map(m), holes: shape.holes?.map((h) => h.map(m)) };
    case "line":
      return { t: "line", a: m(shape.a), b: m(shape.b), w: shape.w * k };
    case "arc":
      return { t: "arc", a: m(shape.a), m: m(shape.m), b: m(shape.b), w: shape.w * k };
    case "polyline":
      return { t: "polyline", pts: shape.pts.map(m), w: shape.w * k };
  }
}
