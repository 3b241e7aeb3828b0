import { describe, expect, it } from "vitest";
import { fuzzyFilter } from "./fuzzy";

// The plain definition: score every item, stable sort, take the first `limit`.
function reference(query: string, items: string[], limit: number): string[] {
  const needle = query.toLowerCase();
  const scored: [string, number, number][] = [];
  items.forEach((item, order) => {
    const text = item.toLowerCase();
    const term = 0.01 * (text.length - needle.length);
    const at = text.indexOf(needle);
    if (at >= 0) return void scored.push([item, at + term, order]);
    let skipped = 0;
    let from = 0;
    for (const char of needle) {
      const found = text.indexOf(char, from);
      if (found < 0) return;
      skipped += found - from;
      from = found + 1;
    }
    scored.push([item, 100 + skipped + term, order]);
  });
  return scored.sort((a, b) => a[1] - b[1] || a[2] - b[2]).slice(0, limit).map((entry) => entry[0]);
}

describe("fuzzyFilter keeps the order of a full stable sort when it keeps only the best few", () => {
  const words = ["checkout", "flaky", "test", "bundle", "cache", "retry", "deploy", "fix", "the", "issue"];
  const items = Array.from({ length: 3000 }, (_, i) => `Fix the ${words[i % 10]} ${words[(i * 7) % 10]} issue ${i % 37}`);
  it.each([
    ["fix flaky", 8],
    ["the", 8],
    ["cache", 6],
    ["ssu 3", 12],
    ["zzz", 8],
    ["e", 60],
  ])("%j, limit %i", (query, limit) => {
    expect(fuzzyFilter(query, items, (item) => item, limit)).toEqual(reference(query, items, limit));
  });
});
