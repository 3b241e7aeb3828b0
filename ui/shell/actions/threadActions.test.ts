import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetSaveScheduler } from "../workspace/persist";
import { addProject, moveProject, moveReferences, removeProject, toggleReference } from "./projectActions";
import type { Project, Thread } from "../workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../workspace/store";
import { fullProject, thread, turn } from "../testing/fixtures";
import { FAKE_TIMERS, installFakeNative, settle, type FakeNative } from "../testing/fakeNative";
import {
  chooseThreadModel,
  deleteThread,
  forkThread,
  moveThreadToFolder,
  newThread,
  openFolder,
  openFolderThread,
  openThread,
  togglePersistentEffort,
  updateThread,
} from "./threadActions";

let bridge: FakeNative;

function project(overrides: Partial<Project> = {}): Project {
  return { id: "p1", name: "app", path: "/work/app", addedAt: 1, folders: [{ path: "web" }, { path: "api" }], ...overrides };
}

beforeEach(() => {
  vi.useFakeTimers(FAKE_TIMERS);
  resetWorkspace();
  resetSaveScheduler();
  bridge = installFakeNative();
  bridge.handlers.agent_stop = () => true;
  setWorkspace({ loaded: true });
});
afterEach(() => {
  bridge.restore();
  resetSaveScheduler();
  vi.useRealTimers();
});

describe("addProject", () => {
  it("finds a project given with a trailing slash and makes it current", () => {
    setWorkspace({ projects: [project()], activeThreadId: "t9" });
    expect(addProject("/work/app//").id).toBe("p1");
    expect(getWorkspace().projects).toHaveLength(1);
    expect(getWorkspace()).toMatchObject({ activeProjectId: "p1", activeThreadId: undefined });
  });

  it("adds a new folder named by its last component; the root stays /", () => {
    const added = addProject("/srv/site/");
    expect(added).toMatchObject({ name: "site", path: "/srv/site" });
    expect(addProject("///")).toMatchObject({ path: "/", name: "/" });
    expect(getWorkspace().projects.map((entry) => entry.path)).toEqual(["/srv/site", "/"]);
  });
});

describe("newThread", () => {
  it("starts from the project's preferred model and default access", () => {
    setWorkspace({
      projects: [project({ preferredModel: { provider: "codex", model: "gpt-5" }, defaultAccess: "plan", modelEfforts: { "codex:gpt-5": "high" } })],
      codexModels: [{ id: "gpt-5", label: "GPT-5", efforts: ["low", "high"] }],
    });
    const created = newThread("p1");
    expect(created).toMatchObject({ provider: "codex", model: "gpt-5", effort: "high", access: "plan", title: "New thread", status: "idle", sessions: {} });
    expect(getWorkspace()).toMatchObject({ activeThreadId: created?.id, activeProjectId: "p1", focusComposer: 1 });
    expect(getWorkspace().turns[created!.id]).toEqual([]);
  });

  it("prefers a workspace folder's model over the project's", () => {
    setWorkspace({
      projects: [project({ folders: [{ path: "web", preferredModel: { provider: "antigravity", model: "g" } }], preferredModel: { provider: "codex", model: "x" } })],
    });
    expect(newThread("p1", { folder: "web" })).toMatchObject({ provider: "antigravity", model: "g", folder: "web" });
  });

  it("opens the matching empty thread instead of making a second one", () => {
    setWorkspace({ projects: [project()] });
    const first = newThread("p1", { folder: "web" });
    setWorkspace({ activeThreadId: undefined });
    const again = newThread("p1", { folder: "web" });
    expect(again?.id).toBe(first?.id);
    expect(getWorkspace().threads).toHaveLength(1);
    expect(getWorkspace().activeThreadId).toBe(first?.id);
  });

  it.each<[string, Partial<Thread>]>([
    ["it has a draft", { draft: "wip" }],
    ["its title was set", { titleSet: true }],
    ["it uses another model", { model: "sonnet" }],
    ["it is queued", { queue: [{ id: "q", text: "x", provider: "claude", model: "opus", effort: "", access: "auto" }] }],
  ])("makes a new thread when the existing one is not untouched: %s", (_case, change) => {
    setWorkspace({ projects: [project()], threads: [thread(change)], turns: { t1: [] } });
    expect(newThread("p1")?.id).not.toBe("t1");
    expect(getWorkspace().threads).toHaveLength(2);
  });

  it("does nothing for a folder the project does not have, or without any project", () => {
    expect(newThread()).toBeUndefined();
    setWorkspace({ projects: [project()] });
    expect(newThread("p1", { folder: "nope" })).toBeUndefined();
    expect(newThread("missing")).toBeUndefined();
  });

  it("takes the active thread's folder when no project is named", () => {
    setWorkspace({ projects: [project()], threads: [thread({ folder: "api", draft: "x" })], activeThreadId: "t1" });
    expect(newThread()?.folder).toBe("api");
    setWorkspace({ activeThreadId: "t1" });
    expect(newThread("p1")?.folder).toBeUndefined();
  });

  it("leaves the view alone for a background thread", () => {
    setWorkspace({ projects: [project()], activeThreadId: undefined });
    const created = newThread("p1", { title: "Worker" }, true);
    expect(created?.title).toBe("Worker");
    expect(getWorkspace().activeThreadId).toBeUndefined();
  });
});

describe("forkThread", () => {
  it("copies the turns up to the chosen one as inherited and saves at once", async () => {
    const source = thread({ title: "Plan", effort: "high", folder: "web", skipContext: true });
    setWorkspace({ projects: [project()], threads: [source], turns: { t1: [turn({ id: "a" }), turn({ id: "b" }), turn({ id: "c" })] } });
    const fork = forkThread(source, "b");
    expect(fork).toMatchObject({ title: "Fork of Plan", titleSet: true, forkedFrom: { id: "t1", title: "Plan" }, folder: "web", effort: "high", skipContext: true });
    const turns = getWorkspace().turns[fork!.id];
    expect(turns.map((entry) => [entry.id, entry.inherited])).toEqual([["a", true], ["b", true]]);
    await settle();
    expect(bridge.callsOf("store_write").map((call) => (call.args as { name: string }).name)).toEqual([`threads/${fork!.id}.json`]);
  });

  it("refuses a missing or running turn", () => {
    const source = thread();
    setWorkspace({ projects: [project()], threads: [source], turns: { t1: [turn({ id: "a", status: "running" })] } });
    expect(forkThread(source, "a")).toBeUndefined();
    expect(forkThread(source, "zz")).toBeUndefined();
  });
});

describe("opening and deleting threads", () => {
  it("openThread unfolds its project and folder, clears unread and loads its turns", async () => {
    setWorkspace({
      projects: [project({ collapsed: true, folders: [{ path: "web", collapsed: true }] })],
      threads: [thread({ folder: "web", unread: true })],
      diff: { kind: "preview", cwd: "/", path: "/a" },
    });
    bridge.files.set("threads/t1.json", JSON.stringify([turn()]));
    openThread("t1");
    await settle();
    const state = getWorkspace();
    expect(state.projects[0]).toMatchObject({ collapsed: false, folders: [{ path: "web", collapsed: false }] });
    expect(state.threads[0].unread).toBe(false);
    expect(state).toMatchObject({ activeThreadId: "t1", activeProjectId: "p1", threadSelection: 1, diff: undefined });
    expect(state.turns.t1).toHaveLength(1);
  });

  it("deleteThread stops a running thread, deletes its file and opens the best sibling", async () => {
    setWorkspace({
      projects: [project()],
      threads: [
        thread({ id: "t1", folder: "web", status: "running" }),
        thread({ id: "t2", folder: "api", pinned: true, updatedAt: 50 }),
        thread({ id: "t3", folder: "web", updatedAt: 10 }),
        thread({ id: "t4", folder: "web", updatedAt: 40 }),
        thread({ id: "t5", folder: "web", updatedAt: 90, delegatedBy: "t1" }),
      ],
      turns: { t1: [turn({ id: "run1", status: "running" })] },
      activeThreadId: "t1",
    });
    deleteThread("t1");
    await settle();
    expect(bridge.callsOf("agent_stop")[0].args).toEqual({ threadId: "t1", runId: "run1" });
    expect(bridge.callsOf("store_delete")[0].args).toEqual({ name: "threads/t1.json" });
    expect(getWorkspace().activeThreadId).toBe("t4");
    expect(getWorkspace().turns.t1).toBeUndefined();
  });

  it("removeProject is refused while its Superbuild runs", () => {
    setWorkspace({ projects: [project()], buildRuns: { p1: { status: "Running" } } });
    removeProject("p1");
    expect(getWorkspace().projects).toHaveLength(1);
    expect(getWorkspace().toasts[0]).toMatchObject({ text: "Stop Superbuild before removing this project.", kind: "error" });
  });

  it("removeProject stops its runs, deletes every transcript and clears what pointed into it", async () => {
    bridge.handlers.agent_stop = () => {
      throw new Error("gone");
    };
    setWorkspace({
      projects: [project(), project({ id: "p2", path: "/other" })],
      threads: [thread({ id: "t1", status: "running" }), thread({ id: "t2" }), thread({ id: "t3", projectId: "p2" })],
      turns: { t1: [], t2: [], t3: [] },
      buildRuns: { p1: { status: "Done" } },
      activeThreadId: "t2",
      activeProjectId: "p1",
      repository: "/work/app/web",
    });
    removeProject("p1");
    await settle();
    const state = getWorkspace();
    expect(state.projects.map((entry) => entry.id)).toEqual(["p2"]);
    expect(state.threads.map((entry) => entry.id)).toEqual(["t3"]);
    expect(Object.keys(state.turns)).toEqual(["t3"]);
    expect(state).toMatchObject({ activeThreadId: undefined, activeProjectId: undefined, repository: undefined, buildRuns: {} });
    expect(bridge.callsOf("store_delete").map((call) => (call.args as { name: string }).name).sort()).toEqual(["threads/t1.json", "threads/t2.json"]);
  });
});

describe("folders and models", () => {
  it("moveThreadToFolder gives an untouched thread the new folder's defaults", () => {
    setWorkspace({
      projects: [project({ folders: [{ path: "web" }, { path: "api", preferredModel: { provider: "codex", model: "gpt-5" } }] })],
      threads: [thread({ folder: "web" })],
      turns: { t1: [] },
      activeThreadId: "t1",
    });
    moveThreadToFolder("t1", "api");
    expect(getWorkspace().threads[0]).toMatchObject({ folder: "api", provider: "codex", model: "gpt-5" });
    expect(getWorkspace().focusComposer).toBe(1);
  });

  it.each<[string, Partial<Thread>, string | undefined]>([
    ["a running thread", { status: "running" }, "api"],
    ["a thread with a shell draft", { draft: "!ls" }, "api"],
    ["a worktree thread", { worktree: { path: "/w", branch: "b" } }, "api"],
    ["a folder the project does not have", {}, "nope"],
  ])("moveThreadToFolder leaves %s where it is", (_case, change, folder) => {
    setWorkspace({ projects: [project()], threads: [thread({ folder: "web", ...change })] });
    moveThreadToFolder("t1", folder);
    expect(getWorkspace().threads[0].folder).toBe("web");
  });

  it("openFolderThread opens the latest plain thread of the folder, else starts one", () => {
    setWorkspace({
      projects: [project()],
      threads: [
        thread({ id: "a", folder: "web", updatedAt: 5 }),
        thread({ id: "b", folder: "web", updatedAt: 9, worktree: { path: "/w", branch: "x" } }),
        thread({ id: "c", folder: "web", updatedAt: 7 }),
      ],
    });
    expect(openFolderThread("p1", "web")?.id).toBe("c");
    expect(openFolderThread("p1", "api")?.folder).toBe("api");
  });

  it("openFolder opens a workspace folder in its project, the deepest project first", () => {
    setWorkspace({
      projects: [project({ id: "outer", path: "/work", folders: [{ path: "app/web" }] }), project({ id: "inner", path: "/work/app", folders: [{ path: "web" }] })],
    });
    expect(openFolder("/work/app/web/")).toMatchObject({ projectId: "inner", folder: "web" });
    const other = openFolder("/srv/new");
    expect(getWorkspace().projects.at(-1)).toMatchObject({ path: "/srv/new" });
    expect(other?.projectId).toBe(getWorkspace().projects.at(-1)?.id);
  });

  it("chooseThreadModel carries the remembered effort over and remembers the old one", () => {
    setWorkspace({
      projects: [project({ modelEfforts: { "codex:gpt-5": "low" } })],
      threads: [thread({ effort: "max" })],
      codexModels: [{ id: "gpt-5", label: "GPT-5", efforts: ["low", "high"] }],
    });
    chooseThreadModel(getWorkspace().threads[0], "codex", "gpt-5");
    expect(getWorkspace().threads[0]).toMatchObject({ provider: "codex", model: "gpt-5", effort: "low", skipContext: false });
    expect(getWorkspace().projects[0]).toMatchObject({
      preferredModel: { provider: "codex", model: "gpt-5" },
      modelEfforts: { "codex:gpt-5": "low", "claude:opus": "max" },
    });
  });

  it("chooseThreadModel falls back to the effort last used with that model", () => {
    setWorkspace({
      projects: [project()],
      threads: [thread()],
      turns: { t1: [turn({ provider: "claude", model: "sonnet", effort: "medium" }), turn({ id: "s", shell: true, model: "sonnet", effort: "max" })] },
    });
    chooseThreadModel(getWorkspace().threads[0], "claude", "sonnet");
    expect(getWorkspace().threads[0].effort).toBe("medium");
  });

  it("updateThread remembers an effort changed on its own", () => {
    setWorkspace({ projects: [project()], threads: [thread()] });
    updateThread("t1", { effort: "high" });
    expect(getWorkspace().projects[0].modelEfforts).toEqual({ "claude:opus": "high" });
    updateThread("t1", { model: "sonnet", effort: "low" });
    expect(getWorkspace().projects[0].modelEfforts).toEqual({ "claude:opus": "high" });
  });

  it("togglePersistentEffort only works for models that list it", () => {
    setWorkspace({
      projects: [project()],
      threads: [thread({ provider: "codex", model: "p" }), thread({ id: "t2", provider: "codex", model: "q" })],
      codexModels: [{ id: "p", label: "P", efforts: ["high", "persistent"] }, { id: "q", label: "Q", efforts: ["high"] }],
    });
    togglePersistentEffort(getWorkspace().threads[0]);
    togglePersistentEffort(getWorkspace().threads[1]);
    expect(getWorkspace().threads.map((entry) => entry.effort)).toEqual(["persistent", ""]);
    togglePersistentEffort(getWorkspace().threads[0]);
    expect(getWorkspace().threads[0].effort).toBe("");
  });
});

describe("project order and pins", () => {
  it("moveProject swaps with a neighbour that exists", () => {
    setWorkspace({ projects: [project({ id: "a" }), project({ id: "b" }), project({ id: "c" })] });
    moveProject("a", 1);
    moveProject("c", 5);
    expect(getWorkspace().projects.map((entry) => entry.id)).toEqual(["b", "a", "c"]);
  });

  it("toggleReference pins valid relative paths only", () => {
    setWorkspace({ projects: [project()] });
    expect(toggleReference("p1", "src/a.ts")).toBe(true);
    expect(toggleReference("p1", "../secret")).toBe(false);
    expect(toggleReference("p1", "src/a.ts")).toBe(false);
    expect(getWorkspace().projects[0].references).toEqual([]);
  });

  it("moveReferences follows a rename and drops pins that would leave the project", () => {
    setWorkspace({ projects: [fullProject({ references: ["src/a.ts", "src/lib/b.ts", "docs/x.md", "srcx/c.ts", "lib/b.ts"] })] });
    moveReferences("/work/app", "/work/app/src", "/work/app/lib");
    expect(getWorkspace().projects[0].references).toEqual(["lib/a.ts", "lib/lib/b.ts", "docs/x.md", "srcx/c.ts", "lib/b.ts"]);
    moveReferences("/work/app", "docs", "/elsewhere/docs");
    expect(getWorkspace().projects[0].references).toEqual(["lib/a.ts", "lib/lib/b.ts", "srcx/c.ts", "lib/b.ts"]);
  });
});
