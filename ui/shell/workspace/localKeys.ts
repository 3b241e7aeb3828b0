// The two values the interface keeps in the web view's local storage instead of the workspace
// files: the Claude family versions learned from the tool's model ids, and the time of the last
// automatic agent-tool update check.

export const CLAUDE_VERSIONS_KEY = "brindlex.claudeVersions";
export const HARNESS_CHECK_KEY = "brindlex.harnessCheck";

// Earlier releases' names for the versions key, read when the current one is missing.
const OLDER_CLAUDE_VERSIONS_KEYS: readonly string[] = [];

const CLAUDE_FAMILIES = ["fable", "opus", "sonnet", "haiku"];
const VERSION = /^\d+(?:\.\d+)?$/;

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

function parseVersions(text: string | null): Record<string, string> | undefined {
  if (text === null) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    const versions: Record<string, string> = {};
    for (const [family, version] of Object.entries(value)) {
      if (CLAUDE_FAMILIES.includes(family) && typeof version === "string" && VERSION.test(version)) versions[family] = version;
    }
    return versions;
  } catch {
    return {};
  }
}

let claudeVersions: Record<string, string> | undefined;

/** Family id → version ("4.6"); read from storage once, then kept in memory. */
export function readClaudeVersions(): Readonly<Record<string, string>> {
  if (claudeVersions) return claudeVersions;
  const store = storage();
  let found: Record<string, string> | undefined;
  for (const key of [CLAUDE_VERSIONS_KEY, ...OLDER_CLAUDE_VERSIONS_KEYS]) {
    found = parseVersions(store?.getItem(key) ?? null);
    if (found) break;
  }
  claudeVersions = found ?? {};
  return claudeVersions;
}

/** Records learned versions; storage is rewritten only when one of them changed. */
export function learnClaudeVersions(learned: Record<string, string>): void {
  const current = readClaudeVersions();
  const next = { ...current };
  let changed = false;
  for (const [family, version] of Object.entries(learned)) {
    if (!CLAUDE_FAMILIES.includes(family) || !VERSION.test(version) || next[family] === version) continue;
    next[family] = version;
    changed = true;
  }
  if (!changed) return;
  claudeVersions = next;
  try {
    storage()?.setItem(CLAUDE_VERSIONS_KEY, JSON.stringify(next));
  } catch {
    // A full or disabled storage only costs the versions at the next start.
  }
}

/** Milliseconds of the last automatic check: 0 when none was stored, NaN when unreadable. */
export function readHarnessCheck(): number {
  const text = storage()?.getItem(HARNESS_CHECK_KEY) ?? null;
  if (text === null) return 0;
  return /^\d+$/.test(text.trim()) ? Number(text.trim()) : Number.NaN;
}

export function writeHarnessCheck(time: number): void {
  try {
    storage()?.setItem(HARNESS_CHECK_KEY, String(Math.round(time)));
  } catch {
    // The next automatic pass simply runs a day early.
  }
}

/** Forgets the in-memory copy; tests use it to read storage afresh. */
export function forgetLocalKeys(): void {
  claudeVersions = undefined;
}
