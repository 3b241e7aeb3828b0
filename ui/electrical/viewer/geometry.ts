// Plane geometry of the viewer: points, placements, arcs through three points, outlines of pad
// shapes as polygons, bounding boxes. Board and sheet coordinates are millimetres with Y down;
// a positive angle turns counter-clockwise as seen on screen.

export type Pt = [number, number];

/** What the drawings are made of; the SVG and the 3D scene both draw these. */
export type Shape =
  | { t: "circle"; c: Pt; r: number }
  | { t: "ring"; c: Pt; r: number; w: number }
  | { t: "poly"; pts: Pt[]; holes?: Pt[][] }
  | { t: "line"; a: Pt; b: Pt; w: number }
  | { t: "arc"; a: Pt; m: Pt; b: Pt; w: number }
  | { t: "polyline"; pts: Pt[]; w: number };

export type Box = { minX: number; minY: number; maxX: number; maxY: number };

const RAD = Math.PI / 180;

/** Turns (x, y) by `deg` (screen counter-clockwise with Y down) about the origin. */
export function rotate([x, y]: Pt, deg: number): Pt {
  if (!deg) return [x, y];
  const c = Math.cos(deg * RAD);
  const s = Math.sin(deg * RAD);
  return [x * c + y * s, -x * s + y * c];
}

/** A placement: a local point turned by `angle` then moved to `at`. */
export type Place = { at: Pt; angle: number };
export const IDENTITY: Place = { at: [0, 0], angle: 0 };

export function place(p: Pt, where: Place): Pt {
  const [x, y] = rotate(p, where.angle);
  return [where.at[0] + x, where.at[1] + y];
}

export type Circle = { c: Pt; r: number };

/** The circle through three points, or undefined when they lie on one line. */
export function circleThrough(a: Pt, m: Pt, b: Pt): Circle | undefined {
  const d = 2 * (a[0] * (m[1] - b[1]) + m[0] * (b[1] - a[1]) + b[0] * (a[1] - m[1]));
  if (Math.abs(d) < 1e-12) return undefined;
  const a2 = a[0] * a[0] + a[1] * a[1];
  const m2 = m[0] * m[0] + m[1] * m[1];
  const b2 = b[0] * b[0] + b[1] * b[1];
  const cx = (a2 * (m[1] - b[1]) + m2 * (b[1] - a[1]) + b2 * (a[1] - m[1])) / d;
  const cy = (a2 * (b[0] - m[0]) + m2 * (a[0] - b[0]) + b2 * (m[0] - a[0])) / d;
  return { c: [cx, cy], r: Math.hypot(a[0] - cx, a[1] - cy) };
}

/** SVG path data of the arc from a through m to b (a straight line when they are collinear). */
export function arcPath(a: Pt, m: Pt, b: Pt): string {
  const circle = circleThrough(a, m, b);
  if (!circle) return `M${a[0]} ${a[1]}L${b[0]} ${b[1]}`;
  const cross = (m[0] - a[0]) * (b[1] - a[1]) - (m[1] - a[1]) * (b[0] - a[0]);
  // m on the far side of the chord from the centre means the short way round.
  const centreSide = (circle.c[0] - a[0]) * (b[1] - a[1]) - (circle.c[1] - a[1]) * (b[0] - a[0]);
  const large = Math.sign(cross) === Math.sign(centreSide) ? 1 : 0;
  // With Y down, a positive cross product turns clockwise on screen: SVG's positive sweep.
  const sweep = cross > 0 ? 1 : 0;
  if (Math.hypot(a[0] - b[0], a[1] - b[1]) < 1e-9) {
    // A full circle: two halves.
    const o: Pt = [2 * circle.c[0] - a[0], 2 * circle.c[1] - a[1]];
    return `M${a[0]} ${a[1]}A${circle.r} ${circle.r} 0 1 1 ${o[0]} ${o[1]}A${circle.r} ${circle.r} 0 1 1 ${a[0]} ${a[1]}`;
  }
  return `M${a[0]} ${a[1]}A${circle.r} ${circle.r} 0 ${large} ${sweep} ${b[0]} ${b[1]}`;
}

/** Points along the arc from a through m to b, ends included. */
export function arcPoints(a: Pt, m: Pt, b: Pt, step = 10): Pt[] {
  const circle = circleThrough(a, m, b);
  if (!circle) return [a, b];
  const { c, r } = circle;
  const angle = (p: Pt) => Math.atan2(p[1] - c[1], p[0] - c[0]);
  const t0 = angle(a);
  let tm = angle(m) - t0;
  let t1 = angle(b) - t0;
  const norm = (t: number) => ((t % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI);
  tm = norm(tm);
  t1 = norm(t1) || 2 * Math.PI;
  // Go the way that passes m.
  const span = tm <= t1 ? t1 : t1 - 2 * Math.PI;
  const n = Math.max(2, Math.ceil(Math.abs(span) / (step * RAD)));
  const out: Pt[] = [];
  for (let i = 0; i <= n; i++) {
    const t = t0 + (span * i) / n;
    out.push([c[0] + r * Math.cos(t), c[1] + r * Math.sin(t)]);
  }
  return out;
}

/** The arc of the older formats: centre, start and a sweep in degrees. */
export function arcFromCentre(centre: Pt, start: Pt, sweep: number): [Pt, Pt, Pt] {
  const turn = (deg: number): Pt => {
    const [x, y] = rotate([start[0] - centre[0], start[1] - centre[1]], -deg);
    return [centre[0] + x, centre[1] + y];
  };
  return [start, turn(sweep / 2), turn(sweep)];
}

export function circlePoints(c: Pt, r: number, n = 32): Pt[] {
  const out: Pt[] = [];
  for (let i = 0; i < n; i++) out.push([c[0] + r * Math.cos((2 * Math.PI * i) / n), c[1] + r * Math.sin((2 * Math.PI * i) / n)]);
  return out;
}

/** A rectangle of w × h centred on the origin with corners rounded by r (r = 0: sharp), and
 * the corners listed in `chamfer` ("top_left" …) cut by c. */
export function roundRect(w: number, h: number, r: number, chamfer: string[] = [], c = 0): Pt[] {
  const x = w / 2;
  const y = h / 2;
  r = Math.max(0, Math.min(r, x, y));
  const corners: [string, Pt, number][] = [
    ["top_left", [-x, -y], 180],
    ["top_right", [x, -y], 270],
    ["bottom_right", [x, y], 0],
    ["bottom_left", [-x, y], 90],
  ];
  const out: Pt[] = [];
  for (const [name, [cx, cy], start] of corners) {
    const sx = Math.sign(cx);
    const sy = Math.sign(cy);
    if (c > 0 && chamfer.includes(name)) {
      // The cut runs from one edge to the other, c from the corner on each.
      const first: Pt = name === "top_left" || name === "bottom_right" ? [cx, cy - sy * c] : [cx - sx * c, cy];
      const second: Pt = name === "top_left" || name === "bottom_right" ? [cx - sx * c, cy] : [cx, cy - sy * c];
      out.push(first, second);
    } else if (r > 0) {
      const centre: Pt = [cx - sx * r, cy - sy * r];
      for (let i = 0; i <= 6; i++) {
        const t = (start + (90 * i) / 6) * RAD;
        out.push([centre[0] + r * Math.cos(t), centre[1] + r * Math.sin(t)]);
      }
    } else out.push([cx, cy]);
  }
  return out;
}

/** An oval (stadium) of w × h centred on the origin. */
export function oval(w: number, h: number): Pt[] {
  const r = Math.min(w, h) / 2;
  return roundRect(w, h, r);
}

/** The outline of a round-capped stroke from a to b. */
export function strokeOutline(a: Pt, b: Pt, w: number, n = 8): Pt[] {
  const r = w / 2;
  const t = Math.atan2(b[1] - a[1], b[0] - a[0]);
  const out: Pt[] = [];
  for (let i = 0; i <= n; i++) {
    const u = t + Math.PI / 2 + (Math.PI * i) / n;
    out.push([a[0] + r * Math.cos(u), a[1] + r * Math.sin(u)]);
  }
  for (let i = 0; i <= n; i++) {
    const u = t - Math.PI / 2 + (Math.PI * i) / n;
    out.push([b[0] + r * Math.cos(u), b[1] + r * Math.sin(u)]);
  }
  return out;
}

export const emptyBox = (): Box => ({ minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity });

export function grow(box: Box, [x, y]: Pt, pad = 0): void {
  if (x - pad < box.minX) box.minX = x - pad;
  if (y - pad < box.minY) box.minY = y - pad;
  if (x + pad > box.maxX) box.maxX = x + pad;
  if (y + pad > box.maxY) box.maxY = y + pad;
}

export function shapeBox(shape: Shape, box: Box = emptyBox()): Box {
  switch (shape.t) {
    case "circle":
      grow(box, shape.c, shape.r);
      break;
    case "ring":
      grow(box, shape.c, shape.r + shape.w / 2);
      break;
    case "poly":
      for (const p of shape.pts) grow(box, p);
      break;
    case "line":
      grow(box, shape.a, shape.w / 2);
      grow(box, shape.b, shape.w / 2);
      break;
    case "arc":
      for (const p of arcPoints(shape.a, shape.m, shape.b)) grow(box, p, shape.w / 2);
      break;
    case "polyline":
      for (const p of shape.pts) grow(box, p, shape.w / 2);
      break;
  }
  return box;
}

export const boxValid = (box: Box) => Number.isFinite(box.minX) && box.maxX >= box.minX && box.maxY >= box.minY;

/** SVG path data of closed polygons. */
export function polyPath(rings: Pt[][]): string {
  let d = "";
  for (const ring of rings) {
    if (ring.length < 2) continue;
    d += `M${fmt(ring[0][0])} ${fmt(ring[0][1])}`;
    for (let i = 1; i < ring.length; i++) d += `L${fmt(ring[i][0])} ${fmt(ring[i][1])}`;
    d += "Z";
  }
  return d;
}

/** Numbers written short: four decimals (0.1 µm) are more than any drawing needs. */
export function fmt(n: number): string {
  return String(Math.round(n * 10000) / 10000);
}
