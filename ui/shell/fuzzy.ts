// The one fuzzy filter of the palette, the settings search and the icon picker: a substring
// ranks by where it starts, a scattered match by how much it skips, shorter texts first.

export function fuzzyFilter<T>(query: string, items: readonly T[], textOf: (item: T) => string, limit = 50): T[] {
  const needle = query.trim() === "" ? "" : query.toLowerCase();
  if (needle === "") return items.slice(0, limit);
  const scored: { item: T; score: number; order: number }[] = [];
  items.forEach((item, order) => {
    const text = textOf(item).toLowerCase();
    const score = scoreText(needle, text);
    if (score !== undefined) scored.push({ item, score, order });
  });
  scored.sort((a, b) => a.score - b.score || a.order - b.order);
  return scored.slice(0, limit).map((entry) => entry.item);
}

function scoreText(query: string, text: string): number | undefined {
  const lengthTerm = 0.01 * (text.length - query.length);
  const at = text.indexOf(query);
  if (at >= 0) return at + lengthTerm;
  let skipped = 0;
  let from = 0;
  for (const char of query) {
    const found = text.indexOf(char, from);
    if (found < 0) return undefined;
    skipped += found - from;
    from = found + char.length;
  }
  return 100 + skipped + lengthTerm;
}
