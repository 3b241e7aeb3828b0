import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultLayout, defaultSettings } from "./defaults";
import { setSettings, setLayout } from "../actions/layoutActions";
import {
  deleteTranscript,
  flushWorkspace,
  EARLIER_TURNS_BYTES,
  LATEST_TURNS,
  loadTranscript,
  loadWorkspace,
  markTranscriptDirty,
  newDeviceId,
  prefetchWorkspace,
  readDeviceId,
  resetSaveScheduler,
  scheduleStateSave,
  useLatestTurns,
  watchWorkspace,
  writeDeviceId,
  writeTranscripts,
} from "./persist";
import { getWorkspace, resetWorkspace, setWorkspace } from "./store";
import { changedSettings, fullProject, fullThread, KEY_43, turn } from "../testing/fixtures";
import { FAKE_TIMERS, installFakeNative, NativeFailure, settle, type FakeNative } from "../testing/fakeNative";
import { updateTurns } from "../actions/threadActions";

let bridge: FakeNative;
let unwatch: () => void;

function start(files: Record<string, string> = {}) {
  bridge = installFakeNative(files);
  unwatch = watchWorkspace();
}

beforeEach(() => {
  vi.useFakeTimers(FAKE_TIMERS);
  resetWorkspace();
  resetSaveScheduler();
});
afterEach(() => {
  unwatch?.();
  bridge?.restore();
  resetSaveScheduler();
  vi.useRealTimers();
});

const writes = (key = "state.json") => bridge.callsOf("store_write").filter((call) => (call.args as { name: string }).name === key);
const stored = (key = "state.json") => JSON.parse(bridge.files.get(key) ?? "null");

async function advance(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

describe("loading state.json", () => {
  it("starts empty without a file and writes the normalised form 350 ms after loading", async () => {
    start();
    await loadWorkspace();
    const state = getWorkspace();
    expect(state.loaded).toBe(true);
    // The root checks the tools as the workspace loads: the first frame says so.
    expect(state.probing).toBe(true);
    expect(state.home).toBe("/home/tester");
    expect(state.projects).toEqual([]);
    await advance(349);
    expect(writes()).toHaveLength(0);
    await advance(1);
    expect(writes()).toHaveLength(1);
    expect(Object.keys(stored())).toEqual(["v", "projects", "threads", "settings", "ui", "usage"]);
    expect(stored()).toMatchObject({ v: 5, settings: defaultSettings(), ui: defaultLayout(), usage: {} });
  });

  it("stores an empty home folder when home_dir fails, and loads all the same", async () => {
    start();
    bridge.handlers.home_dir = () => {
      throw new NativeFailure("no home");
    };
    await loadWorkspace();
    expect(getWorkspace()).toMatchObject({ home: "", loaded: true });
  });

  it("keeps every record through a save and a load", async () => {
    start();
    const projects = [fullProject(), fullProject({ id: "p2", path: "/work/other", name: "other", folders: undefined, allowances: [] })];
    const threads = [fullThread(), fullThread({ id: "t2", projectId: "p2", folder: undefined, worktree: undefined })];
    const settings = { ...defaultSettings(), ...changedSettings() };
    const ui = { ...defaultLayout(), sidebar: false, sidebarWidth: 300, rightWidth: 500, terminal: true, terminalHeight: 200, zen: true };
    const usage = { codex: { windows: [{ group: "pro", label: "5 hours", used: 12, resetsAt: 99, observedAt: 50 }], updatedAt: 60 } };
    setWorkspace({ loaded: true, projects, threads, settings, ui, usage, activeThreadId: "t2", activeProjectId: "p2" });
    setWorkspace({ turns: { t1: [turn()], t2: [turn({ id: "u2", provider: "codex", model: "", sessionId: "th-2" })] } });
    markTranscriptDirty("t1");
    markTranscriptDirty("t2");
    expect(await flushWorkspace()).toBe(true);

    resetWorkspace();
    await loadWorkspace();
    const state = getWorkspace();
    expect(state.projects).toEqual(projects);
    expect(state.threads).toEqual(threads);
    expect(state.settings).toEqual(settings);
    expect(state.ui).toEqual(ui);
    expect(state.usage).toEqual(usage);
    expect(state.activeThreadId).toBe("t2");
    expect(state.activeProjectId).toBe("p2");
    // The active thread's turns are loaded with the workspace; the others on demand.
    expect(state.turns.t2).toEqual([turn({ id: "u2", provider: "codex", model: "", sessionId: "th-2" })]);
    expect(state.turns.t1).toBeUndefined();
    await loadTranscript("t1");
    expect(getWorkspace().turns.t1).toEqual([turn()]);
  });

  it("keeps fields this version does not know", async () => {
    const file = {
      v: 5,
      projects: [{ id: "p1", path: "/a", name: "a", future: { x: 1 }, folders: [{ path: "web", tint: "blue" }] }],
      threads: [{ id: "t1", projectId: "p1", provider: "claude", access: "auto", sessions: {}, status: "idle", hue: 3 }],
      settings: { laterSetting: "kept" },
      ui: { laterLayout: 7 },
    };
    start({ "state.json": JSON.stringify(file) });
    await loadWorkspace();
    await advance(350);
    const written = stored();
    expect(written.projects[0].future).toEqual({ x: 1 });
    expect(written.projects[0].folders[0].tint).toBe("blue");
    expect(written.threads[0].hue).toBe(3);
    expect(written.settings.laterSetting).toBe("kept");
    expect(written.ui.laterLayout).toBe(7);
  });

  it("normalises what a run left behind and what the layout should not restore", async () => {
    const file = {
      v: 5,
      projects: [{ id: "p1", path: "/a", name: "a" }],
      threads: [
        { id: "t1", projectId: "p1", provider: "codex", status: "running", queue: [{ text: "x" }] },
        { id: "t2", projectId: "p1", provider: "codex", queueWorker: true, delegatedBy: "t1", queuePaused: true },
      ],
      ui: { right: true, rightTab: "history", rightWidth: 600 },
    };
    start({ "state.json": JSON.stringify(file) });
    await loadWorkspace();
    const [running, worker] = getWorkspace().threads;
    expect(running).toMatchObject({ status: "idle", access: "auto", sessions: {}, queuePaused: true });
    expect(worker.queuePaused).toBe(false);
    expect(worker).not.toHaveProperty("queueWorker");
    expect(worker).not.toHaveProperty("delegatedBy");
    expect(getWorkspace().ui).toMatchObject({ right: false, rightTab: "files", rightWidth: 600 });
  });

  it.each<[string, unknown, unknown]>([
    ["settings.access edits", { settings: { access: "edits" } }, { settings: { access: "auto" } }],
    ["settings.access plan", { settings: { access: "plan" } }, { settings: { access: "plan" } }],
    ["settings.access full", { settings: { access: "full" } }, { settings: { access: "auto" } }],
  ])("migrates a version 4 file: %s", async (_case, extra, expected) => {
    start({ "state.json": JSON.stringify({ v: 4, projects: [], threads: [], ...(extra as object) }) });
    await loadWorkspace();
    expect(getWorkspace()).toMatchObject(expected as object);
  });

  it("migrates version 4 thread and queue access, and writes version 5", async () => {
    const project = { id: "p1", path: "/a", name: "a" };
    const thread = { id: "t1", projectId: "p1", provider: "claude", access: "full", queue: [{ text: "q", access: "full" }, { text: "r", access: "plan" }] };
    start({ "state.json": JSON.stringify({ v: 4, projects: [project], threads: [thread, { ...thread, id: "t2", access: undefined }] }) });
    await loadWorkspace();
    const [t1, t2] = getWorkspace().threads;
    expect(t1.access).toBe("auto");
    expect(t1.queue?.map((item) => item.access)).toEqual(["auto", "plan"]);
    expect(t2.access).toBe("auto");
    await advance(350);
    expect(stored().v).toBe(5);
  });

  it("keeps full access in a version 5 file", async () => {
    const thread = { id: "t1", projectId: "p1", provider: "claude", access: "full", queue: [{ text: "q", access: "full" }] };
    start({ "state.json": JSON.stringify({ v: 5, projects: [], threads: [thread], settings: { access: "full" } }) });
    await loadWorkspace();
    expect(getWorkspace().settings.access).toBe("full");
    expect(getWorkspace().threads[0].access).toBe("full");
    expect(getWorkspace().threads[0].queue?.[0].access).toBe("full");
  });

  it.each<[string, unknown, boolean]>([
    ["a valid allowance", {}, true],
    ["a 42-character key", { key: KEY_43.slice(1) }, false],
    ["a key with a dot", { key: KEY_43.slice(1) + "." }, false],
    ["provider antigravity", { provider: "antigravity" }, false],
    ["access full", { access: "full" }, false],
    ["a folder with ..", { folder: "../x" }, false],
    ["an empty folder", { folder: "" }, true],
    ["no label", { label: undefined }, false],
  ])("keeps or drops a remembered allowance: %s", async (_case, change, kept) => {
    const allowance = { key: KEY_43, label: "Run", provider: "codex", access: "edits", ...(change as object) };
    start({ "state.json": JSON.stringify({ v: 5, projects: [{ id: "p", path: "/a", name: "a", allowances: [allowance] }], threads: [] }) });
    await loadWorkspace();
    expect(getWorkspace().projects[0].allowances).toHaveLength(kept ? 1 : 0);
  });

  it("drops allowances that are no list and a default access of full", async () => {
    const project = { id: "p", path: "/a", name: "a", allowances: { key: KEY_43 }, defaultAccess: "full" };
    start({ "state.json": JSON.stringify({ v: 5, projects: [project], threads: [] }) });
    await loadWorkspace();
    expect(getWorkspace().projects[0]).not.toHaveProperty("allowances");
    expect(getWorkspace().projects[0]).not.toHaveProperty("defaultAccess");
  });

  it.each<[string, unknown, boolean]>([
    ["absolute and empty paths", { kicad: "/k", router: "", freerouting: "/f" }, true],
    ["a relative Freerouting path", { kicad: "/k", router: "", freerouting: "fr.jar" }, false],
    ["a missing router", { kicad: "/k", freerouting: "" }, false],
  ])("eeTools with %s", async (_case, eeTools, kept) => {
    start({ "state.json": JSON.stringify({ v: 5, projects: [], threads: [], settings: { eeTools } }) });
    await loadWorkspace();
    expect(getWorkspace().settings.eeTools).toEqual(kept ? eeTools : undefined);
  });

  it.each<[unknown, boolean]>([
    [true, true],
    [false, false],
    ["true", false],
    [1, false],
    [undefined, true],
  ])("eeAutoInstall stored as %j loads as %j", async (value, expected) => {
    start({ "state.json": JSON.stringify({ v: 5, projects: [], threads: [], settings: { eeAutoInstall: value } }) });
    await loadWorkspace();
    expect(getWorkspace().settings.eeAutoInstall).toBe(expected);
  });
});

describe("a file this version cannot read", () => {
  it.each<[string, string, string | RegExp]>([
    ["malformed JSON", '{"v":5,"projects":[', /JSON|Unexpected|Unterminated/],
    ["a failed check", JSON.stringify({ v: 5, projects: {}, threads: [] }), "Unrecognized workspace format"],
    ["a newer version", JSON.stringify({ v: 6, projects: [], threads: [] }), "Unrecognized workspace format"],
    ["a version that is no number", JSON.stringify({ v: "5", projects: [], threads: [] }), "Unrecognized workspace format"],
  ])("%s: shows the error and is never written over", async (_case, text, error) => {
    start({ "state.json": text });
    await loadWorkspace();
    const state = getWorkspace();
    expect(state.loaded).toBe(false);
    expect(state.probing).toBe(false);
    expect(state.workspaceError).toMatch(error);
    setSettings({ theme: "linen" });
    setLayout({ zen: true });
    scheduleStateSave();
    await advance(5000);
    expect(await flushWorkspace()).toBe(true);
    expect(bridge.callsOf("store_write")).toHaveLength(0);
    expect(bridge.files.get("state.json")).toBe(text);
  });

  it("reports a read failure as its text, and loads once the file is readable again", async () => {
    start();
    bridge.handlers.store_read = () => {
      throw new NativeFailure("The app storage folder is a symbolic link");
    };
    await loadWorkspace();
    expect(getWorkspace().workspaceError).toBe("The app storage folder is a symbolic link");
    bridge.handlers.store_read = ({ name }) => bridge.files.get(String(name)) ?? null;
    await loadWorkspace();
    expect(getWorkspace()).toMatchObject({ loaded: true, workspaceError: undefined });
  });

  it("takes the reads sent ahead of it once; the next load reads the file again", async () => {
    start({ "state.json": JSON.stringify({ v: 5, projects: [fullProject()], threads: [] }) });
    prefetchWorkspace();
    prefetchWorkspace();
    expect(bridge.callsOf("store_read")).toHaveLength(1);
    expect(bridge.callsOf("home_dir")).toHaveLength(1);
    // Written after the reads went out (nothing of the app writes before the load): the load
    // shows what was read ahead.
    bridge.files.set("state.json", JSON.stringify({ v: 5, projects: [], threads: [] }));
    await loadWorkspace();
    expect(getWorkspace()).toMatchObject({ loaded: true, home: "/home/tester" });
    expect(getWorkspace().projects).toEqual([fullProject()]);
    expect(bridge.callsOf("store_read")).toHaveLength(1);
    resetWorkspace();
    await loadWorkspace();
    expect(getWorkspace().projects).toEqual([]);
    expect(bridge.callsOf("store_read")).toHaveLength(2);
  });

  it("shows a read sent ahead that failed as the load's error, and reads again on the next try", async () => {
    start();
    bridge.handlers.store_read = () => {
      throw new NativeFailure("The app storage folder is a symbolic link");
    };
    prefetchWorkspace();
    await settle();
    bridge.handlers.store_read = ({ name }) => bridge.files.get(String(name)) ?? null;
    await loadWorkspace();
    expect(getWorkspace()).toMatchObject({ loaded: false, workspaceError: "The app storage folder is a symbolic link" });
    await loadWorkspace();
    expect(getWorkspace()).toMatchObject({ loaded: true, workspaceError: undefined });
  });
});

describe("saving state.json", () => {
  beforeEach(async () => {
    start();
    await loadWorkspace();
    await advance(350);
    bridge.calls.length = 0;
  });

  it("writes a burst of changes once, 350 ms after the last", async () => {
    setSettings({ fontSize: 15 });
    await advance(200);
    setSettings({ fontSize: 16 });
    await advance(200);
    setLayout({ terminal: true });
    await advance(349);
    expect(writes()).toHaveLength(0);
    await advance(1);
    expect(writes()).toHaveLength(1);
    expect(stored().settings.fontSize).toBe(16);
    expect(stored().ui.terminal).toBe(true);
  });

  it("ignores changes to fields that are not saved", async () => {
    setWorkspace({ palette: "all", probing: true, toasts: [] });
    await advance(1000);
    expect(writes()).toHaveLength(0);
  });

  it("writes a running thread as idle and the right panel closed", async () => {
    setWorkspace({
      projects: [fullProject({ folders: undefined })],
      threads: [fullThread({ folder: undefined, status: "running" })],
      ui: { ...getWorkspace().ui, right: true, rightTab: "changes" },
    });
    await advance(350);
    expect(stored().threads[0].status).toBe("idle");
    expect(stored().ui).toMatchObject({ right: false, rightTab: "files" });
    expect(getWorkspace().threads[0].status).toBe("running");
  });

  it("lands two back-to-back writes in order, the later text last", async () => {
    const order: string[] = [];
    let releaseFirst: () => void = () => undefined;
    bridge.handlers.store_write = async ({ name, data }) => {
      const fontSize = JSON.parse(String(data)).settings.fontSize;
      order.push(`start ${fontSize}`);
      if (fontSize === 15) await new Promise<void>((resolve) => (releaseFirst = resolve));
      bridge.files.set(String(name), String(data));
      order.push(`end ${fontSize}`);
      return null;
    };
    setSettings({ fontSize: 15 });
    const first = flushWorkspace();
    await settle();
    setSettings({ fontSize: 17 });
    const second = flushWorkspace();
    await settle();
    expect(order).toEqual(["start 15"]);
    releaseFirst();
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(order).toEqual(["start 15", "end 15", "start 17", "end 17"]);
    expect(stored().settings.fontSize).toBe(17);
  });

  it("toasts a failed write at most once every 5 seconds and reports it from flush", async () => {
    bridge.handlers.store_write = () => {
      throw new NativeFailure("disk full\nNo space left on device (os error 28)");
    };
    setSettings({ fontSize: 15 });
    expect(await flushWorkspace()).toBe(false);
    setSettings({ fontSize: 16 });
    expect(await flushWorkspace()).toBe(false);
    const texts = () => getWorkspace().toasts.map((entry) => entry.text);
    expect(texts()).toEqual(["Couldn't save your workspace: disk full No space left on device (os error 28)"]);
    expect(getWorkspace().toasts[0].kind).toBe("error");
    await advance(5000);
    setSettings({ fontSize: 17 });
    await flushWorkspace();
    // Five seconds later a failure is worth telling again; the first toast still shows (7 s).
    expect(texts().filter((text) => text.startsWith("Couldn't save"))).toHaveLength(2);
  });
});

describe("transcripts", () => {
  beforeEach(async () => {
    start();
    await loadWorkspace();
    setWorkspace({
      projects: [fullProject({ folders: undefined })],
      threads: [fullThread({ id: "t1", folder: undefined }), fullThread({ id: "t2", folder: undefined })],
      turns: { t1: [], t2: [] },
    });
    await advance(350);
    bridge.calls.length = 0;
  });

  it("batches turn changes into one write per thread every 2 seconds", async () => {
    updateTurns("t1", () => [turn({ status: "running" })]);
    await advance(1000);
    updateTurns("t1", (turns) => [...turns, turn({ id: "u2" })]);
    updateTurns("t2", () => [turn({ id: "u3" })]);
    await advance(999);
    expect(writes("threads/t1.json")).toHaveLength(0);
    await advance(1);
    expect(writes("threads/t1.json")).toHaveLength(1);
    expect(writes("threads/t2.json")).toHaveLength(1);
    expect(stored("threads/t1.json").map((entry: { id: string }) => entry.id)).toEqual(["u1", "u2"]);
  });

  it("writes at once when asked to, and the batch timer then has nothing left", async () => {
    updateTurns("t1", () => [turn()]);
    await markTranscriptDirty("t1", true);
    expect(writes("threads/t1.json")).toHaveLength(1);
    await advance(2000);
    expect(writes("threads/t1.json")).toHaveLength(1);
  });

  it("writes the fields the usage history insists on as it reads them", async () => {
    const odd = { ...turn(), startedAt: 1700000001000.6, endedAt: 1700000002000.2, tokens: 12.7 } as ReturnType<typeof turn>;
    delete (odd as Partial<typeof odd>).model;
    const sample = { ...turn({ id: "u2" }), tokens: Number.NaN, endedAt: -1 };
    updateTurns("t1", () => [odd, sample]);
    await writeTranscripts();
    const [first, second] = stored("threads/t1.json");
    expect(first).toMatchObject({ startedAt: 1700000001001, endedAt: 1700000002000, tokens: 13, model: "" });
    expect(Number.isInteger(first.startedAt)).toBe(true);
    expect(typeof first.model).toBe("string");
    expect(second).not.toHaveProperty("tokens");
    expect(second).not.toHaveProperty("endedAt");
    // The store keeps what the runtime wrote; only the file is mended.
    expect(getWorkspace().turns.t1[0].startedAt).toBe(1700000001000.6);
  });

  it("keeps a failed transcript dirty and writes it with the next flush", async () => {
    let fail = true;
    bridge.handlers.store_write = ({ name, data }) => {
      if (fail) throw new NativeFailure("busy");
      bridge.files.set(String(name), String(data));
      return null;
    };
    updateTurns("t1", () => [turn()]);
    expect(await writeTranscripts()).toBe(false);
    await advance(5000);
    expect(bridge.files.has("threads/t1.json")).toBe(false);
    fail = false;
    expect(await flushWorkspace()).toBe(true);
    expect(stored("threads/t1.json")).toHaveLength(1);
  });

  it("deletes a file only after the write of it that is still on its way", async () => {
    const order: string[] = [];
    let release: () => void = () => undefined;
    bridge.handlers.store_write = async ({ name }) => {
      order.push(`write ${String(name)}`);
      await new Promise<void>((resolve) => (release = resolve));
      return null;
    };
    bridge.handlers.store_delete = ({ name }) => {
      order.push(`delete ${String(name)}`);
      return null;
    };
    updateTurns("t1", () => [turn()]);
    const written = writeTranscripts();
    await settle();
    const deleted = deleteTranscript("t1");
    await settle();
    expect(order).toEqual(["write threads/t1.json"]);
    release();
    await written;
    expect(await deleted).toBe(true);
    expect(order).toEqual(["write threads/t1.json", "delete threads/t1.json"]);
  });

  it("skips threads that are gone or whose turns are not loaded", async () => {
    markTranscriptDirty("t1");
    markTranscriptDirty("nobody");
    setWorkspace({ turns: {} });
    expect(await writeTranscripts()).toBe(true);
    expect(bridge.callsOf("store_write")).toHaveLength(0);
  });
});

describe("loading a transcript", () => {
  beforeEach(async () => {
    start();
    await loadWorkspace();
    setWorkspace({ projects: [fullProject({ folders: undefined })], threads: [fullThread({ folder: undefined })] });
  });

  it("shows an interrupted run as stopped, with its running tools failed", async () => {
    const running = turn({
      status: "running",
      endedAt: undefined,
      items: [
        { kind: "tool", id: "a", name: "Bash", input: {}, status: "running" },
        { kind: "tool", id: "b", name: "Read", input: {}, status: "done" },
      ],
    });
    bridge.files.set("threads/t1.json", JSON.stringify([running]));
    await loadTranscript("t1");
    const [loaded] = getWorkspace().turns.t1;
    expect(loaded.status).toBe("stopped");
    expect(loaded.endedAt).toBe(running.startedAt);
    expect(loaded.items.map((item) => (item.kind === "tool" ? item.status : ""))).toEqual(["error", "done"]);
  });

  it("turns Codex browser-completion texts into status lines and fills in Claude costs", async () => {
    const codex = turn({
      id: "c1",
      provider: "codex",
      items: [{ kind: "text", id: "i1", text: ' ::browser-complete{title="Open \\"docs\\""} ' }],
    });
    const claude = [turn({ id: "a", costUsd: 0.5 }), turn({ id: "b", costUsd: 0.8 })];
    bridge.files.set("threads/t1.json", JSON.stringify([codex, ...claude]));
    await loadTranscript("t1");
    const [c, a, b] = getWorkspace().turns.t1;
    expect(c.items).toEqual([{ kind: "browserStatus", id: "i1", text: 'Open "docs"' }]);
    expect([a.costUsd, a.sessionCostUsd]).toEqual([0.5, 0.5]);
    expect(b.costUsd).toBeCloseTo(0.3);
    expect(b.sessionCostUsd).toBe(0.8);
  });

  it.each<[string, string]>([
    ["an object", "{}"],
    ["a turn of an unknown provider", JSON.stringify([{ provider: "gpt", items: [] }])],
    ["a turn without items", JSON.stringify([{ provider: "claude" }])],
  ])("refuses %s with the transcript error", async (_case, text) => {
    bridge.files.set("threads/t1.json", text);
    await loadTranscript("t1");
    expect(getWorkspace().threadErrors.t1).toBe("Unrecognized transcript format");
    expect(getWorkspace().turns.t1).toBeUndefined();
    expect(bridge.files.get("threads/t1.json")).toBe(text);
  });

  it("gives a thread without a file no turns, and clears an earlier error", async () => {
    setWorkspace({ threadErrors: { t1: "earlier" } });
    await loadTranscript("t1");
    expect(getWorkspace().turns.t1).toEqual([]);
    expect(getWorkspace().threadErrors).toEqual({});
  });

  it("joins a second request and drops an answer for a thread removed meanwhile", async () => {
    let answer: (text: string | null) => void = () => undefined;
    bridge.handlers.store_read = () => new Promise((resolve) => (answer = resolve));
    const first = loadTranscript("t1");
    const second = loadTranscript("t1");
    expect(second).toBe(first);
    setWorkspace({ threads: [] });
    answer(JSON.stringify([turn()]));
    await first;
    expect(getWorkspace().turns.t1).toBeUndefined();
    expect(bridge.callsOf("store_read").filter((call) => (call.args as { name: string }).name === "threads/t1.json")).toHaveLength(1);
  });
});

describe("opening a long thread", () => {
  // 60 Claude turns stored the old way (each cost is the session's running total), long enough
  // that the turns before the latest ones come in several parts.
  const long = "x".repeat(Math.ceil(EARLIER_TURNS_BYTES / 12));
  const stored = Array.from({ length: 60 }, (_, n) =>
    turn({ id: `r${n}`, costUsd: (n + 1) / 10, items: [{ kind: "text", id: `r${n}:0`, text: `reply ${n} ${long}` }] }),
  );
  const text = JSON.stringify(stored);
  const ids = (turns: { id: string }[] | undefined) => turns?.map((entry) => entry.id);
  // Every read past the latest turns waits until the test lets it go.
  let release: () => void = () => undefined;
  let gate = Promise.resolve();
  const hold = () => {
    gate = new Promise((resolve) => (release = resolve));
  };

  beforeEach(async () => {
    start({ "threads/t1.json": text });
    await loadWorkspace();
    setWorkspace({ projects: [fullProject({ folders: undefined })], threads: [fullThread({ folder: undefined })] });
    const cut = bridge.handlers.store_read_latest;
    const read = bridge.handlers.store_read;
    bridge.handlers.store_read_latest = async (args) => {
      if (args.before !== undefined) await gate;
      return cut(args);
    };
    bridge.handlers.store_read = async (args) => {
      if (args.name !== "state.json") await gate;
      return read(args);
    };
    hold();
  });

  it("shows the latest turns first, earlier ones part by part, and stores the whole thread last", async () => {
    const load = loadTranscript("t1", true);
    await advance(600);
    const latest = useLatestTurns.getState().t1;
    expect(ids(latest)).toEqual(ids(stored.slice(-LATEST_TURNS)));
    // Nothing but the view sees a part: the store holds no turns, and a run waits for the whole.
    expect(getWorkspace().turns.t1).toBeUndefined();
    expect(loadTranscript("t1")).toBe(load);
    // The first of them has no earlier figure here, so no share of the session's cost yet.
    expect(latest[0].costUsd).toBeUndefined();
    expect(latest[1].costUsd).toBeCloseTo(0.1);

    const sizes: number[] = [];
    const seen = useLatestTurns.subscribe((state) => state.t1 && sizes.push(state.t1.length));
    release();
    await load;
    seen();
    // Earlier turns joined above the latest ones, more than once, before the whole thread.
    expect(sizes.length).toBeGreaterThan(1);
    expect(sizes.every((size, i) => size > (sizes[i - 1] ?? LATEST_TURNS) && size < stored.length)).toBe(true);
    const whole = getWorkspace().turns.t1;
    expect(ids(whole)).toEqual(ids(stored));
    expect(useLatestTurns.getState().t1).toBeUndefined();
    expect(whole.at(-LATEST_TURNS)?.costUsd).toBeCloseTo(0.1);
    // The turns already shown stay the same objects, so their views do not render again.
    expect(whole.slice(-LATEST_TURNS + 1).every((entry, i) => entry === latest[i + 1])).toBe(true);
    expect(bridge.callsOf("store_read").filter((call) => (call.args as { name: string }).name !== "state.json")).toHaveLength(0);
  });

  it("writes nothing of a thread while only part of it is there", async () => {
    const load = loadTranscript("t1", true);
    await advance(600);
    markTranscriptDirty("t1");
    expect(await flushWorkspace()).toBe(true);
    expect(writes("threads/t1.json")).toHaveLength(0);
    release();
    await load;
    await advance(3000);
    expect(writes("threads/t1.json")).toHaveLength(0);
    expect(bridge.files.get("threads/t1.json")).toBe(text);
  });

  it("reads a file of few turns once", async () => {
    release();
    bridge.files.set("threads/t1.json", JSON.stringify(stored.slice(0, 3)));
    await loadTranscript("t1", true);
    expect(ids(getWorkspace().turns.t1)).toEqual(["r0", "r1", "r2"]);
    expect(getWorkspace().turns.t1[1].costUsd).toBeCloseTo(0.1);
    expect(bridge.callsOf("store_read_latest")).toHaveLength(1);
    bridge.files.delete("threads/t1.json");
    setWorkspace({ turns: {} });
    await loadTranscript("t1", true);
    expect(getWorkspace().turns.t1).toEqual([]);
    expect(bridge.callsOf("store_read")).toHaveLength(1); // state.json's alone
  });

  it("takes the whole of a file that changed while it was read in parts", async () => {
    const load = loadTranscript("t1", true);
    await advance(600);
    const changed = JSON.stringify([...stored, turn({ id: "r60" })]);
    bridge.files.set("threads/t1.json", changed);
    release();
    await load;
    expect(ids(getWorkspace().turns.t1)).toEqual([...ids(stored)!, "r60"]);
  });

  it.each<[string, string, boolean]>([
    // The native side refuses to cut these; the whole read says what is wrong, as without the cut.
    ["a file cut off in its last turn", text.slice(0, -40), false],
    ["a file that is no array", "{}", false],
    // The latest turns read well, the whole file does not: they go away again with the error.
    ["an earlier turn of an unknown provider", JSON.stringify([{ ...stored[0], provider: "gpt" }, ...stored.slice(1)]), true],
    ["a latest turn without items", JSON.stringify([...stored.slice(0, -1), { provider: "claude" }]), false],
  ])("fails %s as a plain load would, and leaves the file as it is", async (_case, damaged, shownFirst) => {
    bridge.files.set("threads/t1.json", damaged);
    let expected: string | undefined;
    try {
      JSON.parse(damaged);
      expected = "Unrecognized transcript format";
    } catch (failure) {
      expected = (failure as Error).message;
    }
    const load = loadTranscript("t1", true);
    await advance(600);
    expect(useLatestTurns.getState().t1 !== undefined).toBe(shownFirst);
    release();
    await load;
    expect(getWorkspace().threadErrors.t1).toBe(expected);
    expect(getWorkspace().turns.t1).toBeUndefined();
    expect(useLatestTurns.getState().t1).toBeUndefined();
    await flushWorkspace();
    expect(writes("threads/t1.json")).toHaveLength(0);
    expect(bridge.files.get("threads/t1.json")).toBe(damaged);
  });

  it("drops the latest turns of a thread removed meanwhile, and reads no more of it", async () => {
    const load = loadTranscript("t1", true);
    await advance(600);
    setWorkspace({ threads: [] });
    release();
    await load;
    expect(getWorkspace().turns.t1).toBeUndefined();
    expect(useLatestTurns.getState().t1).toBeUndefined();
    expect(bridge.callsOf("store_read")).toHaveLength(1); // state.json's alone
  });
});

describe("device.json", () => {
  it.each<[string | undefined, string | undefined]>([
    [undefined, undefined],
    [JSON.stringify("0b6f5a52-9c1e-4f0e-8a43-3d2e1f0a9b7c"), "0b6f5a52-9c1e-4f0e-8a43-3d2e1f0a9b7c"],
    [JSON.stringify("0B6F5A52-9C1E-4F0E-8A43-3D2E1F0A9B7C"), undefined],
    [JSON.stringify({ id: "x" }), undefined],
    ["not json", undefined],
  ])("%j reads as %j", async (text, id) => {
    start(text === undefined ? {} : { "device.json": text });
    await expect(readDeviceId()).resolves.toBe(id);
  });

  it("stores a new lower-case UUID as a JSON string", async () => {
    start();
    const id = newDeviceId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect(await writeDeviceId(id)).toBe(true);
    expect(bridge.files.get("device.json")).toBe(JSON.stringify(id));
    await expect(readDeviceId()).resolves.toBe(id);
  });
});

describe("before the workspace has loaded", () => {
  it("writes and deletes no transcript", async () => {
    start();
    setWorkspace({ threads: [fullThread({ folder: undefined })], turns: { t1: [turn()] } });
    markTranscriptDirty("t1");
    expect(await writeTranscripts()).toBe(true);
    expect(await deleteTranscript("t1")).toBe(true);
    expect(bridge.callsOf("store_write")).toHaveLength(0);
    expect(bridge.callsOf("store_delete")).toHaveLength(0);
  });
});
