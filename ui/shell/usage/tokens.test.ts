// Reading usage from each provider's field names, summing records and taking a session
// total's share of one turn.

import { describe, expect, it } from "vitest";
import { readUsage, sumUsage, usageSince } from "./tokens";

describe("reading usage", () => {
  it.each([
    ["Claude counts cache reads and writes in its total", { input_tokens: 10, output_tokens: 5, cache_read_input_tokens: 100, cache_creation_input_tokens: 2 }, { input: 10, output: 5, cached: 100, cacheWrite: 2, total: 117 }],
    ["a Claude cache key of 0 still marks the Claude form", { input_tokens: 3, output_tokens: 4, cache_read_input_tokens: 0 }, { input: 3, output: 4, cached: 0, total: 7 }],
    ["Codex gives its own total", { inputTokens: 900, cachedInputTokens: 400, outputTokens: 100, reasoningOutputTokens: 30, totalTokens: 1000 }, { input: 900, output: 100, cached: 400, reasoning: 30, total: 1000 }],
    ["Codex without a total does not add its cached input", { inputTokens: 900, cachedInputTokens: 400, outputTokens: 100 }, { input: 900, output: 100, cached: 400, total: 1000 }],
    ["a total alone", { total_tokens: 42 }, { total: 42 }],
    ["thinking tokens nested in output details", { input_tokens: 1, output_tokens: 2, output_tokens_details: { thinking_tokens: 9 } }, { input: 1, output: 2, reasoning: 9, total: 3 }],
    ["cache_read_tokens is read when the Claude key is missing", { input: 1, cache_read_tokens: 5, output_tokens: 1 }, { output: 1, cached: 5, total: 1 }],
    ["negative and non-finite numbers do not count", { input_tokens: -1, output_tokens: 7, total_tokens: Number.NaN }, { output: 7, total: 7 }],
  ])("%s", (_name, value, want) => {
    expect(readUsage(value)).toEqual(want);
  });

  it.each([[null], ["10"], [[1]], [{}], [{ cache_read_input_tokens: 5 }], [{ input_tokens: "10" }]])("%j yields no usage", (value) => {
    expect(readUsage(value)).toBeUndefined();
  });
});

describe("sums and differences", () => {
  it("adds each field over the records that have it", () => {
    expect(sumUsage([{ input: 1, total: 1 }, { output: 2, cached: 3, total: 5 }, { input: 4, total: 4 }])).toEqual({ input: 5, output: 2, cached: 3, total: 10 });
    expect(sumUsage([])).toBeUndefined();
  });

  it.each([
    ["subtracts field by field", { input: 50, output: 10, cached: 5, total: 60 }, { input: 20, output: 12, total: 30 }, { input: 30, output: 0, cached: 5, total: 30 }],
    ["keeps the later total without an earlier one", { input: 5, total: 5 }, undefined, { input: 5, total: 5 }],
    ["keeps the later total when the earlier one is larger", { input: 5, total: 5 }, { total: 6 }, { input: 5, total: 5 }],
  ])("%s", (_name, later, earlier, want) => {
    expect(usageSince(later, earlier)).toEqual(want);
  });
});
