// Reading Claude Code's model catalogue (the `models` of a catalogue line or of `claude_models`)
// and learning which version each built-in family currently stands for.

import { isObject, textOf } from "../lib/json";
import type { ClaudeModelEntry } from "./workspace/turnRecords";

export const CLAUDE_FAMILIES: Readonly<Record<string, string>> = {
  fable: "Fable",
  opus: "Opus",
  sonnet: "Sonnet",
  haiku: "Haiku",
};

const ALL_EFFORTS = ["low", "medium", "high", "xhigh", "max"];

// claude-<family>-<major>[-<minor>], allowing the date and context suffixes real ids carry.
const MODEL_ID = /^claude-(fable|opus|sonnet|haiku)-(\d+)(?:-(\d{1,2}))?(?:-\d{8})?(?:\[[^\]]*\])?$/i;
const DISPLAY_NAME = /^(?:claude\s+)?(fable|opus|sonnet|haiku)\s+(\d+(?:\.\d+)?)$/i;

/** The family and version a model id names, e.g. claude-opus-4-6 → opus 4.6. */
export function familyVersionOfId(id: string): { family: string; version: string } | undefined {
  const m = MODEL_ID.exec(id);
  if (!m) return undefined;
  return { family: m[1].toLowerCase(), version: m[3] !== undefined ? `${m[2]}.${m[3]}` : m[2] };
}

function familyVersionOfName(name: string): { family: string; version: string } | undefined {
  const m = DISPLAY_NAME.exec(name.trim());
  return m ? { family: m[1].toLowerCase(), version: m[2] } : undefined;
}

export interface ClaudeCatalog {
  models: ClaudeModelEntry[];
  /** Family id → version learned from the catalogue. */
  versions: Record<string, string>;
}

export function readClaudeCatalog(value: unknown): ClaudeCatalog {
  const models: ClaudeModelEntry[] = [];
  const versions: Record<string, string> = {};
  if (!Array.isArray(value)) return { models, versions };
  const seen = new Set<string>();
  for (const entry of value) {
    if (!isObject(entry)) continue;
    const id = textOf(entry.value);
    if (id === undefined || id === "default" || seen.has(id)) continue;
    seen.add(id);
    const resolved = textOf(entry.resolvedModel);
    const displayName = textOf(entry.displayName);
    const learned = (resolved !== undefined ? familyVersionOfId(resolved) : undefined) ?? (displayName !== undefined ? familyVersionOfName(displayName) : undefined);
    if (learned) versions[learned.family] = learned.version;
    let efforts: string[];
    if (Array.isArray(entry.supportedEffortLevels)) efforts = entry.supportedEffortLevels.filter((e): e is string => typeof e === "string");
    else if (entry.supportsEffort === false) efforts = [];
    else efforts = [...ALL_EFFORTS];
    const builtIn = CLAUDE_FAMILIES[id];
    const ofId = familyVersionOfId(id);
    const family = builtIn ?? (ofId ? CLAUDE_FAMILIES[ofId.family] : undefined);
    const model: ClaudeModelEntry = { id, label: builtIn ?? displayName ?? id, efforts };
    if (family !== undefined) model.family = family;
    models.push(model);
  }
  return { models, versions };
}
