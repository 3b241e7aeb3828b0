// The migrations panel's rules: entries and their states, the order (highest version first, to
// review before the rest), the first three and the summary line.

import { describe, expect, it } from "vitest";
import { comparisonError, entryPath, migrationEntries, selectedInspection, shownEntries, summaryLine, type MigrationEntry } from "./migrations";

const brief = (entries: MigrationEntry[]) => entries.map((entry) => [entry.version, entry.name, entry.state]);

describe("migrationEntries", () => {
  it.each([
    {
      name: "names the files and leaves them local before a comparison",
      files: ["20240101000000_init.sql", "20240102000000_add_users.sql"],
      remote: null,
      entries: [
        ["20240102000000", "add users", "Local"],
        ["20240101000000", "init", "Local"],
      ],
    },
    {
      name: "applied, pending and remote-only after one",
      files: ["20240101000000_init.sql", "20240102000000_add_users.sql"],
      remote: ["20231231000000", "20240101000000"],
      entries: [
        ["20240102000000", "add users", "Pending"],
        ["20240101000000", "init", "Applied"],
        ["20231231000000", "Missing local file", "Remote only"],
      ],
    },
    {
      name: "equal versions are both duplicates, applied or not",
      files: ["20240103000000_a.sql", "20240103000000_b_c.sql"],
      remote: ["20240103000000"],
      entries: [
        ["20240103000000", "a", "Duplicate"],
        ["20240103000000", "b c", "Duplicate"],
      ],
    },
    {
      name: "names that do not match keep their file name and no version",
      files: ["2024-01-01_x.sql", "noscore.sql", "20240101_.sql", "_x.sql", "20240101000000_init.sql"],
      remote: [],
      entries: [
        ["20240101000000", "init", "Pending"],
        ["", "2024-01-01_x.sql", "Invalid name"],
        ["", "noscore.sql", "Invalid name"],
        ["", "20240101_.sql", "Invalid name"],
        ["", "_x.sql", "Invalid name"],
      ],
    },
    {
      name: "a version listed twice remotely is one remote-only entry",
      files: [],
      remote: ["7", "7"],
      entries: [["7", "Missing local file", "Remote only"]],
    },
    {
      name: "versions compare as texts, not numbers",
      files: ["3_b.sql", "20240101000000_a.sql"],
      remote: null,
      entries: [
        ["3", "b", "Local"],
        ["20240101000000", "a", "Local"],
      ],
    },
  ])("$name", ({ files, remote, entries }) => {
    expect(brief(migrationEntries({ files, remote }))).toEqual(entries);
  });

  it("keeps each local file on its entry", () => {
    const [entry] = migrationEntries({ files: ["1_a.sql"], remote: null });
    expect(entry).toEqual({ version: "1", file: "1_a.sql", name: "a", state: "Local" });
    expect(migrationEntries({ files: [], remote: ["9"] })[0].file).toBeUndefined();
  });
});

describe("shownEntries", () => {
  const entries = migrationEntries({
    files: ["5_e.sql", "4_d.sql", "3_c.sql", "2_b.sql", "1_a.sql", "bad.sql"],
    remote: ["5", "4", "3", "0"],
  });

  it("puts what needs review first, then the rest, and shows three until opened", () => {
    expect(shownEntries(entries, true).map((entry) => entry.name)).toEqual(["b", "a", "Missing local file", "bad.sql", "e", "d", "c"]);
    expect(shownEntries(entries, false).map((entry) => entry.name)).toEqual(["b", "a", "Missing local file"]);
  });
});

describe("summaryLine", () => {
  it.each([
    { name: "before a comparison, in the root", folder: "", files: ["1_a.sql", "2_b.sql"], remote: null, line: "2 local · Remote unchecked" },
    { name: "a folder's inspection names it", folder: "db", files: ["1_a.sql"], remote: null, line: "db · 1 local · Remote unchecked" },
    { name: "nothing to review", folder: "", files: ["1_a.sql", "2_b.sql"], remote: ["1", "2"], line: "2 local · Versions match" },
    { name: "counts applied and to review", folder: "db", files: ["1_a.sql", "2_b.sql"], remote: ["1", "0"], line: "db · 2 local · 1 applied · 2 to review" },
    { name: "an empty remote history", folder: "", files: [], remote: [], line: "0 local · Versions match" },
  ])("$name", ({ folder, files, remote, line }) => {
    const inspection = { folder, files, remote };
    expect(summaryLine(inspection, migrationEntries(inspection))).toBe(line);
  });
});

describe("the rest", () => {
  it("selects the chosen inspection, else the first", () => {
    const inspections = [
      { folder: "", files: [], remote: null },
      { folder: "db", files: [], remote: null },
    ];
    expect(selectedInspection(inspections, "db")?.folder).toBe("db");
    expect(selectedInspection(inspections, "gone")?.folder).toBe("");
    expect(selectedInspection([], undefined)).toBeUndefined();
  });

  it("opens a file relative to the project and shows comparison failures", () => {
    expect(entryPath("", "1_a.sql")).toBe("supabase/migrations/1_a.sql");
    expect(entryPath("apps/db", "1_a.sql")).toBe("apps/db/supabase/migrations/1_a.sql");
    expect(comparisonError("Install the Supabase CLI to compare migrations.")).toBe("Install the Supabase CLI to compare migrations.");
    expect(comparisonError(new Error("boom"))).toBe("Couldn’t compare migrations.");
  });
});
