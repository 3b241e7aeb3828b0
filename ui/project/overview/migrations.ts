// What the migrations panel shows of one inspection, decided without React: an entry per local
// file and per remote-only version with its state, their order (to review first), the summary
// line, and which inspection is selected.

import type { MigrationsReport } from "../../shell/native/nativeTypes";

/** One inspected folder ("" is the project root) as the panel keeps it. */
export interface Inspection extends MigrationsReport {
  folder: string;
  error?: string;
}

export type MigrationState = "Invalid name" | "Duplicate" | "Local" | "Applied" | "Pending" | "Remote only";

export interface MigrationEntry {
  version: string;
  file?: string;
  name: string;
  state: MigrationState;
}

export const READ_FAILED = "Couldn’t read local migration files.";
export const COMPARE_GONE = "Supabase folder unavailable. Refresh this project.";
export const COMPARE_FAILED = "Couldn’t compare migrations.";
export const SHOWN_FIRST = 3;

// Digits, an underscore, at least one character, ".sql"; the digits are the version.
const FILE_NAME = /^([0-9]+)_([\s\S]+)\.sql$/;

/** The entries of an inspection, highest version first (remote-only versions among them). */
export function migrationEntries(inspection: MigrationsReport): MigrationEntry[] {
  const parsed = inspection.files.map((file) => ({ file, match: FILE_NAME.exec(file) }));
  const perVersion = new Map<string, number>();
  for (const { match } of parsed) if (match) perVersion.set(match[1], (perVersion.get(match[1]) ?? 0) + 1);
  const remote = inspection.remote;
  const applied = new Set(remote ?? []);
  const entries: MigrationEntry[] = parsed.map(({ file, match }) => {
    if (!match) return { version: "", file, name: file, state: "Invalid name" };
    const version = match[1];
    const name = match[2].replaceAll("_", " ");
    const state: MigrationState =
      (perVersion.get(version) ?? 0) > 1 ? "Duplicate" : remote === null ? "Local" : applied.has(version) ? "Applied" : "Pending";
    return { version, file, name, state };
  });
  const remoteOnly = new Set((remote ?? []).filter((version) => !perVersion.has(version)));
  for (const version of remoteOnly) entries.push({ version, name: "Missing local file", state: "Remote only" });
  return entries.sort((a, b) => b.version.localeCompare(a.version));
}

export const toReview = (entry: MigrationEntry) => entry.state !== "Local" && entry.state !== "Applied";

/** What the list shows: the entries to review first, then the others; three unless opened. */
export function shownEntries(entries: readonly MigrationEntry[], expanded: boolean): MigrationEntry[] {
  const ordered = [...entries.filter(toReview), ...entries.filter((entry) => !toReview(entry))];
  return expanded ? ordered : ordered.slice(0, SHOWN_FIRST);
}

/** "db · 2 local · 1 applied · 1 to review", "2 local · Remote unchecked", "… · Versions match". */
export function summaryLine(inspection: Inspection, entries: readonly MigrationEntry[]): string {
  const place = inspection.folder ? `${inspection.folder} · ` : "";
  const local = `${inspection.files.length} local · `;
  if (inspection.remote === null) return `${place}${local}Remote unchecked`;
  const review = entries.filter(toReview).length;
  if (review === 0) return `${place}${local}Versions match`;
  const applied = entries.filter((entry) => entry.state === "Applied").length;
  return `${place}${local}${applied} applied · ${review} to review`;
}

/** The chosen folder's inspection, else the first. */
export function selectedInspection(inspections: readonly Inspection[], chosen: string | undefined): Inspection | undefined {
  return inspections.find((inspection) => inspection.folder === chosen) ?? inspections[0];
}

/** The file an entry opens, relative to the project. */
export function entryPath(folder: string, file: string): string {
  return `${folder ? `${folder}/` : ""}supabase/migrations/${file}`;
}

/** The failure of a comparison as the panel shows it: texts as they are, anything else generic. */
export function comparisonError(failure: unknown): string {
  return typeof failure === "string" ? failure : COMPARE_FAILED;
}
