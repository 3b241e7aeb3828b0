import { beforeEach, describe, expect, it } from "vitest";
import type { Project, Thread } from "../workspace/records";
import { regroupWorkspace } from "./regroupWorkspace";
import { getWorkspace, resetWorkspace, setWorkspace } from "../workspace/store";
import { thread as leastThread } from "../testing/fixtures";

const base: Project = {
  id: "p1",
  name: "mono",
  path: "/mono",
  addedAt: 1,
  folders: [{ path: "web" }, { path: "old" }],
  references: ["README.md"],
  bookmarks: [{ title: "Home", url: "http://localhost:3000/" }],
};
const api: Project = {
  id: "p2",
  name: "api",
  path: "/mono/api",
  addedAt: 2,
  mark: { icon: "Server" },
  preferredModel: { provider: "codex", model: "gpt-5" },
  references: ["src/main.rs"],
  superbuilds: [{ id: "b1", name: "Ship", script: "make", workspace: true, folder: "deploy" }],
  bookmarks: [{ title: "Dup", url: "http://localhost:3000/" }, { title: "Docs", url: "http://localhost:8080/" }],
  electrical: { enabled: true, maps: [{ source: "hw/board.kicad_pcb", modified: 1, pins: [] }] },
};
const thread = (overrides: Partial<Thread>): Thread => leastThread({ id: "t", sessions: { claude: "s1" }, ...overrides });

beforeEach(() => {
  resetWorkspace();
  setWorkspace({
    projects: [base, api],
    threads: [thread({ id: "a", folder: "old" }), thread({ id: "b", projectId: "p2", lastProvider: "claude" }), thread({ id: "c", projectId: "p2", worktree: { path: "/w", branch: "x" } })],
    activeProjectId: "p2",
  });
});

describe("regroupWorkspace", () => {
  it("merges a nested project in as a folder with its threads, pins, builds, bookmarks and pin maps", () => {
    expect(regroupWorkspace("p1", [{ path: "web" }, { path: "api", kind: "Rust" }], "  notes  ", ["p2"])).toEqual({ ok: true });
    const state = getWorkspace();
    const [project] = state.projects;
    expect(state.projects).toHaveLength(1);
    expect(project.folders).toEqual([{ path: "web" }, { path: "api", kind: "Rust", mark: { icon: "Server" }, preferredModel: { provider: "codex", model: "gpt-5" } }]);
    expect(project.notes).toBe("notes");
    expect(project.references).toEqual(["README.md", "api/src/main.rs"]);
    expect(project.superbuilds).toEqual([{ id: "b1", name: "Ship", script: "make", workspace: false, folder: "api/deploy" }]);
    expect(project.bookmarks?.map((entry) => entry.title)).toEqual(["Home", "Docs"]);
    expect(project.electrical?.maps?.map((map) => map.source)).toEqual(["api/hw/board.kicad_pcb"]);
    const [a, b, c] = state.threads;
    expect(a.folder).toBeUndefined();
    expect(b).toMatchObject({ projectId: "p1", folder: "api", sessions: {} });
    expect(b.groupedFrom?.folder).toBe("api");
    expect(b).not.toHaveProperty("lastProvider");
    expect(c.sessions).toEqual({ claude: "s1" });
    expect(state.activeProjectId).toBe("p1");
  });

  it.each<[string, () => void, Parameters<typeof regroupWorkspace>, string]>([
    ["a folder path outside", () => undefined, ["p1", [{ path: "../x" }], "", []], "Check your workspace folders and notes."],
    ["notes over 6,000 characters", () => undefined, ["p1", [], "x".repeat(6001), []], "Check your workspace folders and notes."],
    ["a running Superbuild", () => setWorkspace({ buildRuns: { p2: { status: "Running" } } }), ["p1", [{ path: "api" }], "", ["p2"]], "Wait for Superbuild to finish before moving this project."],
    ["a project that is no listed folder", () => undefined, ["p1", [{ path: "web" }], "", ["p2"]], "Keep nested workspaces separate."],
    ["a removed folder with a running thread", () => setWorkspace({ threads: [thread({ id: "a", folder: "old", status: "running" })] }), ["p1", [{ path: "web" }], "", []], "Finish or stop runs and clear queued messages and shell drafts in the folders you’re removing."],
    ["a merged project with a queue", () => setWorkspace({ threads: [thread({ projectId: "p2", queue: [{ id: "q", text: "x", provider: "claude", model: "", effort: "", access: "auto" }] })] }), ["p1", [{ path: "api" }], "", ["p2"]], "Finish or stop the runs and clear the queue in the projects you’re grouping."],
    ["two pin maps for one source", () => setWorkspace({ projects: [{ ...base, electrical: { enabled: true, maps: [{ source: "api/hw/board.kicad_pcb", modified: 1, pins: [] }] } }, api] }), ["p1", [{ path: "api" }], "", ["p2"]], "Both projects have a pin map for api/hw/board.kicad_pcb. Keep them separate until you reconcile the mappings."],
  ])("refuses %s and changes nothing", (_case, arrange, args, error) => {
    arrange();
    const before = getWorkspace();
    expect(regroupWorkspace(...args)).toEqual({ ok: false, error });
    expect(getWorkspace().projects).toBe(before.projects);
    expect(getWorkspace().threads).toBe(before.threads);
  });

  it("merges folder entries by path, the later fields winning", () => {
    regroupWorkspace("p1", [{ path: "web", kind: "Vite" }, { path: "web", collapsed: true }], "", []);
    expect(getWorkspace().projects[0].folders).toEqual([{ path: "web", kind: "Vite", collapsed: true }]);
    expect(getWorkspace().projects[0]).not.toHaveProperty("notes");
  });
});
