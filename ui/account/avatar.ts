// The account avatar: a picture drawn from the e-mail address and the avatar number alone, so
// the same pair draws the same strokes on every computer. Written by hand: it is our own
// drawing rule (FNV-1a hash, mulberry32 draws, three stroke families).

export const AVATAR_COUNT = 15;
export const AVATAR_PALETTE = ["#9b70ff", "#617cff", "#559bff", "#52e0ff", "#9cfff0", "#ffffff"];

/** FNV-1a, 32 bits, over the text's UTF-8 bytes. */
export function fnv1a(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

export function defaultAvatar(email: string): number {
  return fnv1a(email) % AVATAR_COUNT;
}

function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface Stroke {
  /** SVG path data. */
  d: string;
  colour: string;
  width: number;
}

const fixed = (n: number) => Number(n.toFixed(2));

/** The strokes of avatar `number` for `email`, in drawing order. */
export function avatarStrokes(email: string, number: number): Stroke[] {
  const draw = mulberry32((fnv1a(email) ^ Math.imul(number + 1, 0x9e3779b9)) >>> 0);
  const strokes: Stroke[] = [];
  const colourOf = (k: number, band: number, offset: number) => AVATAR_PALETTE[(Math.floor(k / band) + offset) % 6];
  const bandOf = (n: number) => Math.max(1, Math.round(n / (3 + Math.floor(draw() * 3))));

  const bars = (a: number, s: number, n: number, d: number, w: number) => {
    const band = bandOf(n);
    const offset = Math.floor(draw() * 6);
    for (let k = 0; k < n; k++) {
      const cx = 50 - Math.sin(a) * (s + k * d);
      const cy = 50 + Math.cos(a) * (s + k * d);
      const dx = Math.cos(a) * 80;
      const dy = Math.sin(a) * 80;
      strokes.push({ d: `M${fixed(cx - dx)} ${fixed(cy - dy)}L${fixed(cx + dx)} ${fixed(cy + dy)}`, colour: colourOf(k, band, offset), width: w });
    }
  };
  const waves = (n: number, d: number, w: number) => {
    const band = bandOf(n);
    const y0 = 20 + draw() * 50;
    const y1 = 20 + draw() * 50;
    const bend = (draw() - 0.5) * 120;
    const offset = Math.floor(draw() * 6);
    for (let k = 0; k < n; k++) {
      strokes.push({ d: `M-10 ${fixed(y0 + k * d)}Q50 ${fixed(50 + bend + k * d)} 110 ${fixed(y1 + k * d)}`, colour: colourOf(k, band, offset), width: w });
    }
  };
  const rays = (n: number, w: number) => {
    const band = bandOf(n);
    const b = draw() * 2 * Math.PI;
    const ox = 50 + Math.cos(b) * 75;
    const oy = 50 + Math.sin(b) * 75;
    const spread = 0.35 + draw() * 0.45;
    const offset = Math.floor(draw() * 6);
    for (let k = 0; k < n; k++) {
      const angle = b + Math.PI + (k / (n - 1) - 0.5) * spread;
      strokes.push({ d: `M${fixed(ox)} ${fixed(oy)}L${fixed(ox + Math.cos(angle) * 170)} ${fixed(oy + Math.sin(angle) * 170)}`, colour: colourOf(k, band, offset), width: w });
    }
  };

  const u = draw() * Math.PI;
  switch (((number % 5) + 5) % 5) {
    case 0: {
      const s = -22 + draw() * 14;
      bars(u, s, 16 + Math.floor(draw() * 6), 2.6, 1.9);
      break;
    }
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
