// Shared scaffolding of the fold tests and the fold benchmark: a running turn to fold into, and
// the fixture rows under fixtures/<provider>/ (a `<name>.jsonl` of `agent://line` messages, as a
// run forwards them, beside a `<name>.json` that says which provider and what the turn becomes).

import { readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { RunFoldState } from "./runState";
import type { AgentProvider, PendingRequest, Turn, TurnItem } from "../../shell/workspace/turnRecords";

export const NOW = 1_700_000_000_000;

export function runningTurn(provider: AgentProvider, fields: Partial<Turn> = {}): Turn {
  return {
    id: "run-1",
    prompt: "Do the thing",
    provider,
    model: "",
    effort: "",
    access: "auto",
    startedAt: NOW - 5_000,
    status: "running",
    items: [],
    ...fields,
  };
}

export interface FoldExpectation {
  /** Fields the turn must have (a partial, deep match). */
  turn?: Partial<Record<keyof Turn, unknown>>;
  /** The whole item list, exactly. */
  items?: TurnItem[];
  /** Fields the turn must not have. */
  absent?: (keyof Turn)[];
  /** The open request cards, exactly. */
  requests?: PendingRequest[];
  /** Fields of the run's fold state (a partial, deep match). */
  run?: Partial<Record<keyof RunFoldState, unknown>>;
}

export interface FoldCase {
  name: string;
  provider: AgentProvider;
  turn?: Partial<Turn>;
  run?: Partial<RunFoldState>;
  lines: unknown[];
  expect: FoldExpectation;
}

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), "fixtures");

/** The message an `agent://line` payload carries, when the line is one; else the value itself. */
function messageOf(value: unknown): unknown {
  if (typeof value !== "object" || value === null) return value;
  const payload = value as { runId?: unknown; line?: unknown };
  if (typeof payload.runId !== "string" || typeof payload.line !== "string") return value;
  return JSON.parse(payload.line);
}

/**
 * Reads the JSONL lines of a fixture: each a provider message, or a whole `agent://line` payload
 * whose `line` holds it. Lines that do not parse are skipped, as the runtime does.
 */
export function readJsonl(path: string): unknown[] {
  const lines: unknown[] = [];
  for (const text of readFileSync(path, "utf8").split("\n")) {
    if (text.trim() === "") continue;
    try {
      lines.push(messageOf(JSON.parse(text)));
    } catch {
      // The runtime skips lines that fail to parse.
    }
  }
  return lines;
}

/** The fixture folders, one per provider that made the runs. */
function providerFolders(): string[] {
  try {
    return readdirSync(FIXTURES, { withFileTypes: true })
      .filter((entry) => entry.isDirectory())
      .map((entry) => join(FIXTURES, entry.name))
      .sort();
  } catch {
    return [];
  }
}

/** The captured runs in the folder (by default every provider's) that have no expectation beside them. */
export function unpairedFixtures(dir?: string): string[] {
  if (dir === undefined) return providerFolders().flatMap((folder) => unpairedFixtures(folder)).sort();
  let names: string[];
  try {
    names = readdirSync(dir);
  } catch {
    return [];
  }
  return names.filter((name) => name.endsWith(".jsonl") && !names.includes(`${name.slice(0, -".jsonl".length)}.json`)).sort();
}

export function fixtureCases(dir?: string): FoldCase[] {
  if (dir === undefined) return providerFolders().flatMap((folder) => fixtureCases(folder));
  let names: string[];
  try {
    names = readdirSync(dir);
  } catch {
    return [];
  }
  return names
    .filter((name) => name.endsWith(".jsonl") && names.includes(`${name.slice(0, -".jsonl".length)}.json`))
    .sort()
    .map((name) => {
      const base = name.slice(0, -".jsonl".length);
      const spec = JSON.parse(readFileSync(join(dir, `${base}.json`), "utf8")) as Omit<FoldCase, "name" | "lines">;
      return { ...spec, name: `fixture ${base}`, lines: readJsonl(join(dir, name)) };
    });
}
