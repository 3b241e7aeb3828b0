// Folding throughput: 100,000 Claude Code stream lines and 100,000 Codex notifications folded in
// batches of 128 as the runtime flushes them, once parsed from their JSON text on the way (as
// the runtime does) and once pre-parsed (the folding alone).
// Run: npx vitest bench --run agents/bench   (lines per second = 100,000 ÷ the mean time)

import { bench, describe } from "vitest";
import { foldLines, newFoldState } from "../fold/fold";
import type { AgentProvider, Turn } from "../../shell/workspace/turnRecords";
import { claudeLines, codexLines } from "./streams";

const BATCH = 128;

function turn(provider: AgentProvider): Turn {
  return { id: "run", prompt: "p", provider, model: "", effort: "", access: "auto", startedAt: 0, status: "running", items: [] };
}

function foldAll(provider: AgentProvider, lines: readonly unknown[], parse: boolean): Turn {
  const run = newFoldState();
  let current = turn(provider);
  for (let i = 0; i < lines.length; i += BATCH) {
    const batch = lines.slice(i, i + BATCH);
    current = foldLines(run, current, parse ? batch.map((line) => JSON.parse(line as string)) : batch, 0);
  }
  if (current.status !== "done") throw new Error(`${provider} run did not finish`);
  return current;
}

const claude = claudeLines();
const codex = codexLines();
const claudeParsed = claude.map((line) => JSON.parse(line) as unknown);
const codexParsed = codex.map((line) => JSON.parse(line) as unknown);
const options = { iterations: 8, time: 0, warmupIterations: 2 };

describe("parsing and folding 100,000 lines", () => {
  bench("Claude Code stream lines", () => void foldAll("claude", claude, true), options);
  bench("Codex notifications", () => void foldAll("codex", codex, true), options);
});

describe("folding 100,000 parsed lines", () => {
  bench("Claude Code stream lines", () => void foldAll("claude", claudeParsed, false), options);
  bench("Codex notifications", () => void foldAll("codex", codexParsed, false), options);
});
