// The account avatar: a picture drawn from the e-mail address and the avatar number alone, so
// the same account shows the same picture on every computer. FNV-1a hashes the address,
// mulberry32 (seeded with the hash and the number) draws every random choice in a fixed order.

export const AVATAR_COUNT = 15;
export const AVATAR_BACKGROUND = "#0c152c";
export const AVATAR_PALETTE = ["#9b70ff", "#617cff", "#559bff", "#52e0ff", "#9cfff0", "#ffffff"] as const;

export interface AvatarStroke {
  /** SVG path data in the 100 × 100 view. */
  d: string;
  color: string;
  width: number;
}

/** FNV-1a, 32 bits, over the UTF-16 code units of the text. */
export function fnv1a(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The avatar an account shows until its owner picks one: 0 to 14. */
export function defaultAvatar(email: string): number {
  return fnv1a(email) % AVATAR_COUNT;
}

const round = (value: number) => Math.round(value * 100) / 100;
const point = (x: number, y: number) => `${round(x)} ${round(y)}`;

/** The strokes of one avatar, in drawing order. */
export function avatarStrokes(email: string, number: number): AvatarStroke[] {
  const hash = fnv1a(email);
  const draw = mulberry32((hash ^ Math.imul(number + 1, 0x9e3779b9)) >>> 0);
  const strokes: AvatarStroke[] = [];

  // Every family first draws how many strokes share a colour, then where the palette starts.
  const drawBand = (count: number) => Math.max(1, Math.round(count / (3 + Math.floor(draw() * 3))));
  const colourOf = (k: number, band: number, offset: number) => AVATAR_PALETTE[(Math.floor(k / band) + offset) % 6];

  const bars = (a: number, s: number, n: number, d: number, w: number) => {
    const band = drawBand(n);
    const offset = Math.floor(draw() * 6);
    const [cos, sin] = [Math.cos(a), Math.sin(a)];
    for (let k = 0; k < n; k++) {
      const along = s + k * d;
      const cx = 50 - sin * along;
      const cy = 50 + cos * along;
      strokes.push({ d: `M${point(cx - cos * 80, cy - sin * 80)}L${point(cx + cos * 80, cy + sin * 80)}`, color: colourOf(k, band, offset), width: w });
    }
  };
  const waves = (n: number, d: number, w: number) => {
    const band = drawBand(n);
    const y0 = 20 + draw() * 50;
    const y1 = 20 + draw() * 50;
    const bend = (draw() - 0.5) * 120;
    const offset = Math.floor(draw() * 6);
    for (let k = 0; k < n; k++) {
      strokes.push({ d: `M${point(-10, y0 + k * d)}Q${point(50, 50 + bend + k * d)} ${point(110, y1 + k * d)}`, color: colourOf(k, band, offset), width: w });
    }
  };
  const rays = (n: number, w: number) => {
    const band = drawBand(n);
    const b = draw() * 2 * Math.PI;
    const ox = 50 + Math.cos(b) * 75;
    const oy = 50 + Math.sin(b) * 75;
    const spread = 0.35 + draw() * 0.45;
    const offset = Math.floor(draw() * 6);
    for (let k = 0; k < n; k++) {
      const angle = b + Math.PI + (k / (n - 1) - 0.5) * spread;
      strokes.push({ d: `M${point(ox, oy)}L${point(ox + Math.cos(angle) * 170, oy + Math.sin(angle) * 170)}`, color: colourOf(k, band, offset), width: w });
    }
  };

  // Arguments are evaluated before the family's own draws: JavaScript evaluates call arguments
  // left to right before the call, which is exactly that order.
  const u = draw() * Math.PI;
  switch (((number % 5) + 5) % 5) {
    case 0:
      bars(u, -22 + draw() * 14, 16 + Math.floor(draw() * 6), 2.6, 1.9);
      break;
    case 1:
      bars(u, -26, 12, 2.4, 1.6);
      bars(u + 0.8 + draw() * 0.8, -6, 12, 2.4, 1.6);
      break;
    case 2:
      waves(16 + Math.floor(draw() * 6), 2.8, 2);
      break;
    case 3:
      rays(26 + Math.floor(draw() * 10), 1.3);
      break;
    default:
      for (let j = 0; j < 3; j++) bars(u + j * 1.05, -24 + draw() * 22, 9, 2.4, 1.3);
  }
  return strokes;
}
