// The one fuzzy filter of the palette, the settings search and the icon picker: a substring
// ranks by where it starts, a scattered match by how much it skips, shorter texts first.

interface Scored<T> {
  item: T;
  score: number;
  order: number;
}

const before = <T>(a: Scored<T>, b: Scored<T>) => a.score < b.score || (a.score === b.score && a.order < b.order);

export function fuzzyFilter<T>(query: string, items: readonly T[], textOf: (item: T) => string, limit = 50): T[] {
  const needle = query.trim() === "" ? "" : query.toLowerCase();
  if (needle === "") return items.slice(0, limit);
  // A palette shows a handful of results out of thousands: keep only the best `limit` in a
  // small sorted list instead of sorting every match. Same order as a stable sort by score.
  const keep = Number.isFinite(limit) && limit < items.length / 4;
  const best: Scored<T>[] = [];
  items.forEach((item, order) => {
    const score = scoreText(needle, textOf(item).toLowerCase());
    if (score === undefined) return;
    const entry = { item, score, order };
    if (!keep) {
      best.push(entry);
      return;
    }
    if (best.length === limit && !before(entry, best[best.length - 1])) return;
    let at = best.length;
    while (at > 0 && before(entry, best[at - 1])) at--;
    best.splice(at, 0, entry);
    if (best.length > limit) best.pop();
  });
  if (!keep) best.sort((a, b) => a.score - b.score || a.order - b.order);
  return best.slice(0, limit).map((entry) => entry.item);
}

// Positions are UTF-16 units throughout; a character outside the basic plane is searched as its
// two halves, which sit side by side, so the skipped count is the same as searching it whole.
function scoreText(query: string, text: string): number | undefined {
  const lengthTerm = 0.01 * (text.length - query.length);
  const at = text.indexOf(query);
  if (at >= 0) return at + lengthTerm;
  let skipped = 0;
  let from = 0;
  for (let i = 0; i < query.length; i++) {
    const found = text.indexOf(query[i], from);
    if (found < 0) return undefined;
    skipped += found - from;
    from = found + 1;
  }
  return 100 + skipped + lengthTerm;
}

/**
 * The items the query matches at all, in their order. A longer query typed after this one can
 * only match among these, so the palette narrows from them as the user types.
 */
export function fuzzyMatches<T>(query: string, items: readonly T[], textOf: (item: T) => string): T[] {
  if (query.trim() === "") return items.slice();
  const needle = query.toLowerCase();
  return items.filter((item) => scoreText(needle, textOf(item).toLowerCase()) !== undefined);
}
