import { describe, expect, it } from "vitest";
import { fuzzyFilter } from "../fuzzy";
import type { Project, Thread } from "../workspace/records";
import { extendsQuery, fileItems, groupHeading, narrowCandidates, paletteList, projectItems, threadItems, type Candidates, type PaletteItem } from "./paletteModel";

const noop = () => undefined;
const thread = (id: string, patch: Partial<Thread> = {}): Thread => ({
  id,
  projectId: "p",
  title: id,
  createdAt: 0,
  updatedAt: 0,
  provider: "claude",
  model: "",
  effort: "",
  access: "auto",
  sessions: {},
  status: "idle",
  ...patch,
});
const action = (label: string): PaletteItem => ({ key: label, label, sub: "", group: "Actions", icon: undefined, run: noop });

describe("fuzzyFilter", () => {
  const labels = ["New thread", "Toggle terminal", "Open folder", "Zen mode", "Get a second opinion"];
  it.each([
    ["", 3, ["New thread", "Toggle terminal", "Open folder"]],
    ["  ", 50, labels],
    ["open", 50, ["Open folder"]],
    ["OPEN", 50, ["Open folder"]],
    ["oi", 50, ["Toggle terminal", "Get a second opinion"]],
    ["zm", 50, ["Zen mode"]],
    ["xyz", 50, []],
  ])("%j", (query, limit, expected) => {
    expect(fuzzyFilter(query, labels, (label) => label, limit)).toEqual(expected);
  });

  it("ranks a scattered match after any label that contains the query", () => {
    const items = ["New thread", "Mint"];
    // "nt" is a substring of "Mint" but only a subsequence of "New thread" (score above 100).
    expect(fuzzyFilter("nt", items, (label) => label)).toEqual(["Mint", "New thread"]);
  });

  it("prefers an earlier and a shorter match, ties keep their order", () => {
    expect(fuzzyFilter("ab", ["xxab", "abxxxx", "abx", "ab-1", "ab-2"], (label) => label)).toEqual(["abx", "ab-1", "ab-2", "abxxxx", "xxab"]);
  });
});

describe("candidates", () => {
  it("lists threads newest first with their place and age, skipping idle workers", () => {
    const projects: Project[] = [{ id: "p", name: "app", path: "/a", addedAt: 0 }];
    const now = 1_000_000_000;
    const items = threadItems(
      [
        thread("old", { updatedAt: now - 120_000 }),
        thread("web", { updatedAt: now, folder: "apps/web" }),
        thread("idle-worker", { delegatedBy: "old", updatedAt: now }),
        thread("busy-worker", { delegatedBy: "old", status: "running", updatedAt: now - 1 }),
      ],
      projects,
      noop,
      now,
    );
    expect(items.map((item) => [item.label, item.sub])).toEqual([
      ["web", "app / apps/web · now"],
      ["busy-worker", "app · now"],
      ["old", "app · 2m"],
    ]);
  });

  it("splits a file path into its name and folder", () => {
    expect(fileItems(["src/main.ts", "README.md"], noop).map((item) => [item.label, item.sub])).toEqual([
      ["main.ts", "src"],
      ["README.md", ""],
    ]);
  });

  it("lists projects, then their workspace folders", () => {
    const items = projectItems([{ id: "p", name: "app", path: "/a", addedAt: 0, folders: [{ path: "web" }] }], noop, noop);
    expect(items.map((item) => [item.label, item.sub])).toEqual([
      ["app", "/a"],
      ["web", "app"],
    ]);
  });
});

describe("paletteList", () => {
  const threads = Array.from({ length: 10 }, (_, i) => ({ ...action(`thread ${i}`), group: "Threads" as const, key: `t${i}` }));
  const projects = Array.from({ length: 6 }, (_, i) => ({ ...action(`project ${i}`), group: "Projects" as const, key: `p${i}` }));
  const files = Array.from({ length: 80 }, (_, i) => ({ ...action(`file${i}.ts`), group: "Files" as const, key: `f${i}`, text: `src/file${i}.ts` }));
  const actions = Array.from({ length: 10 }, (_, i) => action(`action ${i}`));
  const candidates = { threads, projects, files, actions };

  it("without a query shows six recent threads, then every action", () => {
    const list = paletteList("all", "", candidates);
    expect(list.map((item) => item.group)).toEqual([...Array(6).fill("Threads"), ...Array(10).fill("Actions")]);
  });

  it("with a query caps each group: 8 threads, 4 projects, 6 actions, 12 files", () => {
    const list = paletteList("all", " ", { ...candidates });
    expect(list).toHaveLength(16);
    const all = paletteList("all", "t", candidates);
    const count = (group: string) => all.filter((item) => item.group === group).length;
    expect([count("Threads"), count("Projects"), count("Actions"), count("Files")]).toEqual([8, 4, 6, 12]);
    expect(all.map((item) => item.group)).toEqual([...Array(8).fill("Threads"), ...Array(4).fill("Projects"), ...Array(6).fill("Actions"), ...Array(12).fill("Files")]);
  });

  it("in files mode lists only files, at most 60", () => {
    expect(paletteList("files", "", candidates)).toHaveLength(60);
    expect(paletteList("files", "file7", candidates).map((item) => item.label)[0]).toBe("file7.ts");
  });

  it("heads each change of group", () => {
    const list = paletteList("all", "", candidates);
    expect(groupHeading(list, 0)).toBe("Threads");
    expect(groupHeading(list, 1)).toBeUndefined();
    expect(groupHeading(list, 6)).toBe("Actions");
  });
});

describe("narrowing as the query grows", () => {
  const titles = ["Fix the flaky test", "Fix cache", "Flaky login", "Deploy", "The final fix", "ﬁx ligature", "Emoji 🔧 fix"];
  const threads = titles.map((label, i) => ({ ...action(label), group: "Threads" as const, key: `t${i}`, text: `${label} app · now` }));
  const candidates: Candidates = { threads, projects: [], files: [], actions: titles.map(action) };

  it("gives the same list as filtering everything afresh", () => {
    let pool: Candidates = candidates;
    let previous = "";
    for (const query of ["f", "fi", "fix", "fix ", "fix f", "fix fl", "fix fla"]) {
      const from = extendsQuery(previous, query) ? pool : candidates;
      pool = narrowCandidates(query, from);
      previous = query;
      expect(paletteList("all", query, pool)).toEqual(paletteList("all", query, candidates));
    }
  });

  it("starts afresh when the query is not a continuation", () => {
    expect(extendsQuery("fix", "fixe")).toBe(true);
    expect(extendsQuery("FIX", "fix c")).toBe(true);
    expect(extendsQuery("fix", "fi")).toBe(false);
    expect(extendsQuery("", "f")).toBe(false);
    expect(extendsQuery(" ", " f")).toBe(false);
  });
});
