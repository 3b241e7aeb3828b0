// The workspace dialog's rules as tables: merging, visibility, labels, candidates, suggestion
// filtering, the notes' excerpt and limit, changes, grouping and the save confirmation.

import { describe, expect, it } from "vitest";
import type { Project } from "../../shell/workspace/records";
import {
  emptyText,
  groupedProjects,
  groupRefusal,
  hasChanges,
  mergeRows,
  notesCount,
  notesFoot,
  notesWithExcerpt,
  pickSuggestions,
  rowLabel,
  saveConfirmation,
  suggestionCandidates,
  visibleRows,
  NOT_A_LIST,
} from "./workspaceRows";

const f = (path: string, kind: string | null = null, repo = false, markers: string[] = []) => ({ path, kind, repo, markers });

describe("mergeRows", () => {
  it("keeps saved-only fields, lets later sources replace, drops paths that break the rule", () => {
    const rows = mergeRows(
      [{ path: "web", kind: "Old", mark: { icon: "globe" } }, { path: "../out" }],
      [f("api", "Go")],
      [f("web", "Node.js", true, ["package.json"]), f("api", "Go", true), f(".git/hooks"), f("docs")],
    );
    expect(rows).toEqual([
      { path: "web", kind: "Node.js", mark: { icon: "globe" }, repo: true, markers: ["package.json"] },
      { path: "api", kind: "Go", repo: true, markers: [] },
      { path: "docs", kind: null, repo: false, markers: [] },
    ]);
  });
});

describe("visibleRows", () => {
  const rows = ["web", "api", "docs", "tools/gen", "old"].map((path) => ({ path }));
  const base = { filter: "", all: false, saved: new Set(["web"]), selected: new Set(["api"]), added: new Set<string>(), suggested: ["docs", "old"], dismissed: ["old"] };
  it.each([
    ["saved, selected and open suggestions", {}, ["web", "api", "docs"]],
    ["every row with All folders", { all: true }, ["web", "api", "docs", "tools/gen", "old"]],
    ["a trimmed filter without regard to case, also over dismissed rows", { filter: "  O ", all: false }, ["docs", "tools/gen", "old"]],
    ["an added row", { added: new Set(["tools/gen"]) }, ["web", "api", "docs", "tools/gen"]],
  ])("%s", (_name, patch, paths) => {
    expect(visibleRows(rows, { ...base, ...patch }).map((row) => row.path)).toEqual(paths);
  });
});

describe("rowLabel", () => {
  const projects = [{ id: "o", name: "o", path: "/w/app", addedAt: 1 }] as Project[];
  it.each([
    [{ path: "app", kind: "Node.js" }, false, "Open project"],
    [{ path: "web", kind: "Node.js", repo: true }, true, "Suggested · Node.js"],
    [{ path: "lib", kind: null, repo: true }, false, "Git"],
    [{ path: "docs", kind: null, repo: false }, false, "Folder"],
  ])("%j suggested %s → %s", (row, suggested, label) => {
    expect(rowLabel(row, suggested, "/w", projects)).toBe(label);
  });
});

describe("suggestions", () => {
  const scanned = [
    f("web", "Node.js", true, ["a", "b", "c", "d", "e", "f", "g", "h", "i"]),
    f("saved", "Go"),
    f("dismissed", null, true),
    f("plain"),
    f("x".repeat(241), "Go"),
    f("api", "Go"),
  ];
  it("sends known, unsaved, undismissed folders with at most 8 markers", () => {
    const candidates = suggestionCandidates(scanned, new Set(["saved"]), ["dismissed"]);
    expect(candidates.map((c) => c.path)).toEqual(["web", "api"]);
    expect(candidates[0].markers).toHaveLength(8);
  });
  it("caps the candidates at 120", () => {
    const many = Array.from({ length: 130 }, (_, i) => f(`p${i}`, "Go"));
    expect(suggestionCandidates(many, new Set(), [])).toHaveLength(120);
  });
  const candidates = [f("web"), f("api"), f("worker")];
  it.each([
    [["worker", "web", "invented"], ["web", "worker"]],
    [[], []],
  ])("answer %j keeps %j in candidate order", (answer, kept) => {
    expect(pickSuggestions(answer, candidates)).toEqual(kept);
  });
  it.each([[{ paths: ["web"] }], ["web"], [["web", 3]], [null]])("refuses %j", (answer) => {
    expect(() => pickSuggestions(answer, candidates)).toThrow(NOT_A_LIST);
  });
});

describe("texts", () => {
  it.each([
    [true, "", false, "Looking for projects…"],
    [false, "zz", true, "No matching folders"],
    [false, " ", true, "No more suggestions. Browse folders to add one yourself."],
    [false, "", false, "Ask for suggestions or choose folders below."],
  ])("empty list: scanning %s filter %j suggested %s", (scanning, filter, made, text) => {
    expect(emptyText(scanning, filter, made)).toBe(text);
  });
  it("counts notes against the 6,000 limit", () => {
    expect(notesFoot("x".repeat(6000))).toBe("Keep passwords and keys out of shared notes.");
    expect(notesFoot("x".repeat(6001))).toBe("Shorten the notes by 1 characters.");
    expect(notesFoot("x".repeat(7234))).toBe("Shorten the notes by 1,234 characters.");
    expect(notesCount("x".repeat(6001))).toBe("6,001 / 6,000");
  });
  it("writes one or two paragraphs of confirmation", () => {
    const a = { id: "a", name: "api", path: "/w/api", addedAt: 1, references: ["x.ts"] } as Project;
    const b = { id: "b", name: "web", path: "/w/web", addedAt: 1 } as Project;
    expect(saveConfirmation("W", [b], 0)).toBe("Group web under W? Existing threads will keep their messages. Agents will start new sessions at the parent folder.");
    expect(saveConfirmation("W", [a, b], 1)).toBe(
      "Group api, web under W? Existing threads will keep their messages. Agents will start new sessions at the parent folder. Pinned file paths will be shared with the workspace.\n\nMove 1 thread to W? Files and worktrees will stay on disk.",
    );
    expect(saveConfirmation("W", [], 2)).toBe("Move 2 threads to W? Files and worktrees will stay on disk.");
    expect(saveConfirmation("W", [], 0)).toBe("");
  });
});

describe("notes and changes", () => {
  it.each([
    [undefined, undefined, ""],
    ["Use pnpm.", undefined, "Use pnpm."],
    [undefined, "Deploy from main.", "Deploy from main."],
    ["", "Deploy from main.", "Deploy from main."],
    ["Use pnpm.", "Deploy from main.", "Use pnpm.\n\nDeploy from main."],
  ])("notes %j with excerpt %j open as %j", (notes, excerpt, opened) => {
    expect(notesWithExcerpt(notes, excerpt)).toBe(opened);
  });

  const saved = new Set(["web", "api"]);
  it.each([
    ["nothing", "n", new Set(["api", "web"]), false],
    ["the notes", "n2", new Set(["web", "api"]), true],
    ["a folder more", "n", new Set(["web", "api", "docs"]), true],
    ["a folder less", "n", new Set(["web"]), true],
    ["another folder of the same count", "n", new Set(["web", "docs"]), true],
  ])("changing %s", (_, notes, selected, changed) => {
    expect(hasChanges(notes, "n", selected, saved)).toBe(changed);
  });

  it("counts notes never saved as empty ones", () => {
    expect(hasChanges("", undefined, new Set(), new Set())).toBe(false);
  });
});

describe("grouping on save", () => {
  const p = (id: string, path: string, fields: Partial<Project> = {}) => ({ id, name: id, path, addedAt: 1, ...fields }) as Project;
  const projects = [p("w", "/w"), p("api", "/w/api"), p("deep", "/w/tools/gen"), p("out", "/out")];

  it("takes the other projects that lie exactly at a chosen folder", () => {
    const grouped = groupedProjects(projects, "w", "/w", ["api", "tools/gen", "web", "../out"]);
    expect(grouped.map((entry) => entry.id)).toEqual(["api", "deep"]);
  });

  it("never groups the workspace itself", () => {
    expect(groupedProjects([p("w", "/w/api")], "w", "/w", ["api"])).toEqual([]);
  });

  it.each([
    ["a plain project", p("api", "/w/api"), false, undefined],
    ["one with subprojects", p("api", "/w/api", { folders: [{ path: "x" }] }), false, "A workspace with its own subprojects or notes can’t be grouped here."],
    ["one with notes", p("api", "/w/api", { notes: "n" }), false, "A workspace with its own subprojects or notes can’t be grouped here."],
    ["one with unsaved edits", p("api", "/w/api"), true, "Save your changes in the projects you’re grouping first."],
  ])("%s", (_, project, unsaved, refusal) => {
    expect(groupRefusal([project], (path) => unsaved && path === project.path)).toBe(refusal);
  });
});
