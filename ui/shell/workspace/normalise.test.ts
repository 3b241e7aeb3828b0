// Normalisations of stored turns: per-turn Claude costs and Codex browser status lines.

import { describe, expect, it } from "vitest";
import { browserCompleteTitle, browserStatusTurns, convertBrowserStatus, normaliseClaudeCosts, type CostRecord } from "./normalise";
import type { Turn } from "./turnRecords";

describe("Claude cost normalisation", () => {
  it.each<{ name: string; stored?: string; records: CostRecord[]; want: Array<Partial<CostRecord>>; untouched?: number[] }>([
    {
      name: "running totals of one session become per-turn costs",
      records: [
        { provider: "claude", sessionId: "a", costUsd: 0.1 },
        { provider: "claude", sessionId: "a", costUsd: 0.25 },
        { provider: "claude", sessionId: "a", costUsd: 0.4 },
      ],
      want: [
        { costUsd: 0.1, sessionCostUsd: 0.1 },
        { costUsd: 0.15, sessionCostUsd: 0.25 },
        { costUsd: 0.4 - 0.25, sessionCostUsd: 0.4 },
      ],
    },
    {
      name: "sessions are kept apart, and a smaller figure starts over",
      records: [
        { provider: "claude", sessionId: "a", costUsd: 0.3 },
        { provider: "claude", sessionId: "b", costUsd: 0.2 },
        { provider: "claude", sessionId: "a", costUsd: 0.1 },
      ],
      want: [{ costUsd: 0.3 }, { costUsd: 0.2 }, { costUsd: 0.1, sessionCostUsd: 0.1 }],
    },
    {
      name: "turns without a session id belong to the stored session",
      stored: "a",
      records: [
        { provider: "claude", sessionId: "a", costUsd: 0.5 },
        { provider: "claude", costUsd: 0.75 },
      ],
      want: [{ costUsd: 0.5 }, { costUsd: 0.25, sessionCostUsd: 0.75 }],
    },
    {
      name: "turns already normalised stay and still count as the previous figure",
      records: [
        { provider: "claude", sessionId: "a", costUsd: 0.2, sessionCostUsd: 1 },
        { provider: "claude", sessionId: "a", costUsd: 1.5 },
      ],
      want: [{ costUsd: 0.2, sessionCostUsd: 1 }, { costUsd: 0.5, sessionCostUsd: 1.5 }],
    },
    {
      name: "shell, inherited, other providers and turns without a figure are left alone",
      records: [
        { provider: "claude", sessionId: "a", costUsd: 0.5 },
        { provider: "claude", sessionId: "a", costUsd: 0.9, shell: true },
        { provider: "claude", sessionId: "a", costUsd: 0.9, inherited: true },
        { provider: "codex", sessionId: "a", costUsd: 0.9 },
        { provider: "claude", sessionId: "a" },
        { provider: "claude", sessionId: "a", costUsd: 0.6 },
      ],
      want: [{ costUsd: 0.5 }, { costUsd: 0.9 }, { costUsd: 0.9 }, { costUsd: 0.9 }, {}, { costUsd: 0.6 - 0.5, sessionCostUsd: 0.6 }],
      untouched: [1, 2, 3, 4],
    },
  ])("$name", ({ records, stored, want, untouched = [] }) => {
    const out = normaliseClaudeCosts(records, stored);
    expect(out).toHaveLength(records.length);
    out.forEach((record, i) => expect(record).toMatchObject(want[i]));
    for (const i of untouched) expect(out[i]).toBe(records[i]);
  });

  it("returns unchanged records as they were", () => {
    const records: CostRecord[] = [{ provider: "codex", costUsd: 1 }];
    expect(normaliseClaudeCosts(records)[0]).toBe(records[0]);
  });
});

describe("browser status lines", () => {
  it.each([
    ['::browser-complete{title="Opened docs"}', "Opened docs"],
    ['  ::browser-complete{title="Say \\"hi\\" \\\\ bye"}\n', 'Say "hi" \\ bye'],
    ['::browser-complete{title=""}', ""],
    ['Done. ::browser-complete{title="x"}', undefined],
    ['::browser-complete{title="unescaped " quote"}', undefined],
    ['::browser-complete{title="stray \\n escape"}', undefined],
    ["::browser-complete{}", undefined],
  ])("%j → %j", (text, title) => {
    expect(browserCompleteTitle(text)).toBe(title);
  });

  const turn = (fields: Partial<Turn>): Turn => ({
    id: "t",
    prompt: "p",
    provider: "codex",
    model: "",
    effort: "",
    access: "auto",
    startedAt: 1,
    status: "done",
    items: [
      { kind: "text", id: "a", text: "Looking" },
      { kind: "text", id: "b", text: '::browser-complete{title="Clicked Save"}' },
    ],
    ...fields,
  });

  it("converts Codex turns only", () => {
    expect(convertBrowserStatus(turn({})).items[1]).toEqual({ kind: "browserStatus", id: "b", text: "Clicked Save" });
    const claude = turn({ provider: "claude" });
    const shell = turn({ shell: true });
    expect(browserStatusTurns([claude, shell])).toEqual([claude, shell]);
    expect(convertBrowserStatus(claude)).toBe(claude);
  });
});
