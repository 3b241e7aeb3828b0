// Sending, the queue, stopping and answering, with the native side faked at the fetch level.

import { afterEach, describe, expect, it, vi } from "vitest";
import type { Project, QueueItem, Thread } from "../../shell/workspace/records";
import { getWorkspace, setWorkspace } from "../../shell/workspace/store";
import { NativeFailure } from "../../shell/testing/fakeNative";
import { neighbours } from "../neighbours";
import {
  answerControl,
  canCompact,
  compactThread,
  editQueued,
  moveQueued,
  queueOrSend,
  removeQueued,
  runShellCommand,
  sendTurn,
  startNextQueued,
  stopRun,
  threadOptions,
} from "./runtime";
import { emitExit, emitLine, lastTurn, project, settle, startWorld, stopWorld, thread, threadOf, turnsOf, type World } from "./runtimeCases";
import { currentRun } from "./runTable";
import { setTeamHooks } from "./team";
import type { Turn } from "../../shell/workspace/turnRecords";

let world: World | undefined;
afterEach(() => {
  if (world) stopWorld(world);
  world = undefined;
  vi.restoreAllMocks();
});

function begin(fields: { threads?: Thread[]; project?: Partial<Project>; turns?: Record<string, Turn[]> } = {}): World {
  world = startWorld({ projects: [project(fields.project)], threads: fields.threads ?? [thread()], turns: fields.turns });
  setWorkspace({ settings: { ...getWorkspace().settings, autoTitles: false } });
  return world;
}

async function send(text = "Fix the login form", shell = false): Promise<string> {
  await sendTurn("t1", text, threadOptions(threadOf()), shell);
  await settle();
  return world!.sent()[world!.sent().length - 1].runId;
}

const toasts = () => getWorkspace().toasts.map((t) => [t.text, t.kind]);
const done = (fields: Partial<Turn> = {}): Turn => ({ id: "u0", prompt: "Earlier", provider: "claude", model: "opus", effort: "", access: "auto", startedAt: 1, endedAt: 2, status: "done", items: [], ...fields });

describe("sendTurn", () => {
  it("appends a running turn and marks the thread running before the native side answers", async () => {
    begin({ project: { folders: [{ path: "web" }] }, threads: [thread({ folder: "web", question: { id: "q", runId: "q", provider: "claude", title: "x", questions: [] } })] });
    let seen: { status?: string; turn?: Turn } = {};
    world!.bridge.handlers.agent_send = () => {
      seen = { status: threadOf().status, turn: lastTurn() };
      return null;
    };
    const runId = await send();
    expect(seen.status).toBe("running");
    expect(seen.turn).toEqual({ id: runId, prompt: "Fix the login form", provider: "claude", model: "opus", effort: "", access: "auto", folder: "web", startedAt: expect.any(Number), items: [], status: "running" });
    expect(threadOf()).toMatchObject({ status: "running", lastProvider: "claude", title: "Fix the login form" });
    expect(threadOf()).not.toHaveProperty("question");
    expect(currentRun("t1")?.turnId).toBe(runId);
  });

  it.each([
    { name: "names an untitled thread after its first prompt", turns: [], titleSet: false, text: "  Fix   the\tlogin form\nwith details", title: "Fix the login form" },
    { name: "cuts a long first line to 57 characters and an ellipsis", turns: [], titleSet: false, text: "a".repeat(70), title: `${"a".repeat(57)}…` },
    { name: "keeps a title the user set", turns: [], titleSet: true, text: "Other words", title: "Mine" },
    { name: "keeps the title of a thread that already has turns", turns: [done()], titleSet: false, text: "Other words", title: "Mine" },
    { name: "renames a thread that only ran shell commands", turns: [done({ shell: true })], titleSet: false, text: "Now the agent", title: "Now the agent" },
    { name: "names a shell command with a leading !", turns: [], titleSet: false, text: "npm test", shell: true, title: "! npm test" },
  ])("$name", async ({ turns, titleSet, text, title, shell }) => {
    begin({ threads: [thread({ title: "Mine", titleSet })], turns: { t1: turns } });
    await send(text, shell ?? false);
    expect(threadOf().title).toBe(title);
  });

  it("remembers the effort for the model in the project, not for shell commands", async () => {
    begin({ threads: [thread({ effort: "high" })] });
    await send();
    expect(getWorkspace().projects[0].modelEfforts).toEqual({ "claude:opus": "high" });
  });

  it("refuses a thread whose folder is missing", async () => {
    begin({ project: { folders: [{ path: "web" }] }, threads: [thread({ folder: "../outside" })] });
    await sendTurn("t1", "ls", threadOptions(threadOf()), true);
    expect(toasts()).toEqual([["This thread’s folder is missing", "error"]]);
    expect(world!.sent()).toEqual([]);
    expect(turnsOf()).toEqual([]);
  });

  it("does nothing for a blank text, an unknown thread or a thread with a run", async () => {
    begin();
    await sendTurn("t1", " \n ", threadOptions(threadOf()));
    await sendTurn("nope", "Hi", threadOptions(threadOf()));
    await send();
    await sendTurn("t1", "Second", threadOptions(threadOf()));
    expect(world!.sent()).toHaveLength(1);
    expect(turnsOf()).toHaveLength(1);
  });

  it("loads a thread's transcript before adding to it", async () => {
    begin({ turns: {} });
    world!.bridge.files.set("threads/t1.json", JSON.stringify([done()]));
    await send();
    expect(turnsOf().map((t) => t.id)).toEqual(["u0", expect.any(String)]);
  });

  it("hands on the session's running totals, so a turn counts only its own share", async () => {
    const codexTurn = done({ provider: "codex", sessionId: "th_1", sessionTotal: { input: 100, total: 150 } });
    const claudeTurn = done({ id: "u1", sessionId: "s1", sessionCostUsd: 0.75 });
    begin({ threads: [thread({ provider: "codex", model: "gpt-6", sessions: { codex: "th_1", claude: "s1" } })], turns: { t1: [codexTurn, claudeTurn] } });
    await send();
    expect(currentRun("t1")?.previousTotal).toEqual({ input: 100, total: 150 });
    emitExit("t1", currentRun("t1")!.turnId, 1);
    await sendTurn("t1", "Claude now", { ...threadOptions(threadOf()), provider: "claude", model: "opus" });
    expect(currentRun("t1")?.previousCost).toBe(0.75);
  });
});

describe("the queue", () => {
  const item = (id: string, text = id): QueueItem => ({ id, text, provider: "claude", model: "opus", effort: "", access: "auto" });

  it("queues a prompt behind a running turn with the options of that moment", async () => {
    const offered = vi.fn();
    begin({ threads: [thread({ draft: "typed", skipContext: true })] });
    setTeamHooks({ offerQueued: offered });
    await send();
    setWorkspace({ threads: getWorkspace().threads.map((t) => ({ ...t, provider: "codex" as const, model: "gpt-6", effort: "high", access: "plan" as const })) });
    await queueOrSend("t1", "Next up", [], []);
    expect(threadOf().queue).toEqual([{ id: expect.any(String), text: "Next up", provider: "codex", model: "gpt-6", effort: "high", access: "plan", skipContext: true }]);
    expect(threadOf()).not.toHaveProperty("draft");
    expect(threadOf().skipContext).toBe(false);
    expect(offered).toHaveBeenCalledWith("t1", threadOf().queue![0]);
    expect(world!.sent()).toHaveLength(1);
  });

  it("sends at once when the thread is idle", async () => {
    begin();
    await queueOrSend("t1", "Right away");
    expect(world!.sent()).toHaveLength(1);
    expect(threadOf().queue).toBeUndefined();
  });

  it.each([
    { name: "an empty queue", thread: {}, sends: 0 },
    { name: "a pending question", thread: { queue: [item("a")], question: { id: "q", runId: "q", provider: "claude" as const, title: "t", questions: [] } }, sends: 0 },
    { name: "a queue with items", thread: { queue: [item("a"), item("b")], queuePaused: true }, sends: 1 },
  ])("startNextQueued with $name", async ({ thread: fields, sends }) => {
    begin({ threads: [thread(fields)] });
    await startNextQueued("t1");
    expect(world!.sent()).toHaveLength(sends);
    if (sends) {
      expect(threadOf().queue?.map((q) => q.id)).toEqual(["b"]);
      expect(threadOf()).not.toHaveProperty("queuePaused");
    }
  });

  it("does not start the next item while a run is in flight", async () => {
    begin({ threads: [thread({ queue: [item("a")] })] });
    await send();
    await startNextQueued("t1");
    expect(world!.sent()).toHaveLength(1);
  });

  it("removes an item, and the pause with the last one", () => {
    begin({ threads: [thread({ queue: [item("a"), item("b")], queuePaused: true })] });
    removeQueued("t1", "a");
    expect(threadOf()).toMatchObject({ queue: [{ id: "b" }], queuePaused: true });
    removeQueued("t1", "b");
    expect(threadOf()).not.toHaveProperty("queue");
    expect(threadOf()).not.toHaveProperty("queuePaused");
  });

  it.each([
    { id: "a", text: "  changed  ", ok: true, texts: ["changed", "b"] },
    { id: "a", text: "   ", ok: false, texts: ["a", "b"] },
    { id: "zz", text: "changed", ok: false, texts: ["a", "b"] },
  ])("editQueued($id, $text) → $ok", ({ id, text, ok, texts }) => {
    begin({ threads: [thread({ queue: [item("a"), item("b")] })] });
    expect(editQueued("t1", id, text)).toBe(ok);
    expect(threadOf().queue?.map((q) => q.text)).toEqual(texts);
  });

  it.each([
    { id: "b", delta: -1, order: "bac" },
    { id: "a", delta: 2, order: "cba" },
    { id: "a", delta: -1, order: "abc" },
    { id: "c", delta: 1, order: "abc" },
    { id: "zz", delta: 1, order: "abc" },
  ])("moveQueued($id, $delta) → $order", ({ id, delta, order }) => {
    begin({ threads: [thread({ queue: [item("a"), item("b"), item("c")] })] });
    moveQueued("t1", id, delta);
    expect(threadOf().queue?.map((q) => q.id).join("")).toBe(order);
  });
});

describe("stopping", () => {
  it("asks the native side to stop the run by thread and run id", async () => {
    begin();
    const runId = await send();
    expect(await stopRun("t1", currentRun("t1")!)).toBe(true);
    expect(world!.bridge.callsOf("agent_stop").map((call) => call.args)).toEqual([{ threadId: "t1", runId }]);
    expect(currentRun("t1")?.stopping).toBe(true);
  });

  it("toasts a failed stop and lets the run go on", async () => {
    begin();
    await send();
    world!.bridge.handlers.agent_stop = () => {
      throw new NativeFailure("boom\nreason");
    };
    expect(await stopRun("t1", currentRun("t1")!)).toBe(false);
    expect(toasts()).toEqual([["Couldn’t stop this run: boom reason", "error"]]);
    expect(currentRun("t1")?.stopping).toBe(false);
  });

  it("counts a run that ended while the stop was on its way as stopped", async () => {
    begin();
    const runId = await send();
    world!.bridge.handlers.agent_stop = () => {
      emitExit("t1", runId, 1);
      return false;
    };
    expect(await stopRun("t1", currentRun("t1")!)).toBe(true);
    expect(toasts()).toEqual([]);
    expect(lastTurn().status).toBe("stopped");
  });
});

describe("answerControl", () => {
  const bash = (id: string, offer: object | null = null) => ({
    type: "control_request",
    request_id: id,
    request: { subtype: "can_use_tool", tool_name: "Bash", input: { command: "npm test" } },
    brindlexAllowance: offer,
  });
  const question = (id: string) => ({
    type: "control_request",
    request_id: id,
    request: { subtype: "can_use_tool", tool_name: "AskUserQuestion", input: { questions: [{ question: "Which?", options: [{ label: "A" }] }, { question: "Why?" }] } },
  });
  const controls = () => world!.bridge.callsOf("agent_control").map((call) => (call.args as { control: unknown }).control);

  it("sends a steer with skills expanded, keeps it as typed in the turn and retitles", async () => {
    begin();
    setWorkspace({ settings: { ...getWorkspace().settings, autoTitles: true } });
    vi.spyOn(neighbours, "electricalSkills").mockReturnValue([{ id: "b", command: "ee-build", brief: "Build it.", title: "B", description: "", url: "https://x.test", source: "", body: "BODY" }]);
    world!.bridge.handlers.agent_oneshot = () => "Build the board";
    const runId = await send();
    expect(await answerControl("t1", { type: "steer", text: "/ee-build" }, runId)).toBe(true);
    await settle();
    expect(controls()).toEqual([{ type: "steer", text: "BODY\n\nReference guide: https://x.test\n\nApply the relevant instructions to my request within the current permissions.\n\nBuild it." }]);
    expect(lastTurn().items).toEqual([{ kind: "steer", id: expect.any(String), text: "/ee-build" }]);
    const titleCalls = world!.bridge.callsOf("agent_oneshot");
    // The steer is titled, with the title the first prompt already got.
    expect(JSON.parse((titleCalls[titleCalls.length - 1].args as { input: string }).input)).toEqual({ currentTitle: "Build the board", message: "/ee-build" });
  });

  it("allows a request and takes its card away", async () => {
    begin();
    const runId = await send();
    emitLine("t1", runId, bash("r1"));
    expect(await answerControl("t1", { type: "approval", id: "r1", allow: true }, runId)).toBe(true);
    expect(controls()).toEqual([{ type: "approval", id: "r1", allow: true }]);
    expect(getWorkspace().requests.t1).toEqual([]);
    expect(lastTurn().denials).toBeUndefined();
  });

  it.each([
    { name: "a refused command", line: bash("r1"), control: { type: "approval" as const, id: "r1", allow: false }, denial: "Bash" },
    { name: "a declined question", line: question("r1"), control: { type: "answers" as const, id: "r1", answers: {} }, denial: "User input" },
  ])("records $name as a denial of the turn", async ({ line, control, denial }) => {
    begin();
    const runId = await send();
    emitLine("t1", runId, line);
    expect(await answerControl("t1", control, runId)).toBe(true);
    expect(lastTurn().denials).toEqual([denial]);
  });

  it.each<{ name: string; answers: Record<string, string[]>; ok: boolean }>([
    { name: "an answer for every question", answers: { "0": ["A"], "1": [" because "] }, ok: true },
    { name: "a question left blank", answers: { "0": ["A"], "1": ["  "] }, ok: false },
    { name: "a question missing", answers: { "0": ["A"] }, ok: false },
  ])("sends answers only with $name", async ({ answers, ok }) => {
    begin();
    const runId = await send();
    emitLine("t1", runId, question("q1"));
    expect(await answerControl("t1", { type: "answers", id: "q1", answers }, runId)).toBe(ok);
    expect(controls()).toHaveLength(ok ? 1 : 0);
  });

  it.each([
    { name: "an approval for a question", control: { type: "approval" as const, id: "q1", allow: true } },
    { name: "answers for a permission request", control: { type: "answers" as const, id: "r1", answers: { "0": ["x"] } } },
    { name: "an unknown request", control: { type: "approval" as const, id: "r9", allow: true } },
    { name: "another run's id", control: { type: "approval" as const, id: "r1", allow: true }, runId: "old" },
  ])("refuses $name without sending", async ({ control, runId }) => {
    begin();
    const own = await send();
    emitLine("t1", own, bash("r1"));
    emitLine("t1", own, question("q1"));
    expect(await answerControl("t1", control, runId ?? own)).toBe(false);
    expect(controls()).toEqual([]);
  });

  it("refuses while the run is stopping", async () => {
    begin();
    const runId = await send();
    emitLine("t1", runId, bash("r1"));
    currentRun("t1")!.stopping = true;
    expect(await answerControl("t1", { type: "approval", id: "r1", allow: true }, runId)).toBe(false);
  });

  it("remembers an allowed request for the project and folder", async () => {
    begin({ project: { folders: [{ path: "web" }], allowances: [{ key: "k".repeat(43), label: "old", provider: "claude", access: "auto" }, { key: "o".repeat(43), label: "other", provider: "claude", access: "auto" }] }, threads: [thread({ folder: "web" })] });
    const runId = await send();
    emitLine("t1", runId, bash("r1", { access: "auto", key: "k".repeat(43), label: "npm test", provider: "claude" }));
    expect(await answerControl("t1", { type: "approval", id: "r1", allow: true }, runId, true)).toBe(true);
    expect(getWorkspace().projects[0].allowances).toEqual([
      { key: "k".repeat(43), label: "npm test", provider: "claude", access: "auto", folder: "web", created: expect.any(Number) },
      { key: "o".repeat(43), label: "other", provider: "claude", access: "auto" },
    ]);
    expect(toasts()).toEqual([["Remembered for app", "success"]]);
  });

  it("does not remember an offer of another access level", async () => {
    begin();
    const runId = await send();
    emitLine("t1", runId, bash("r1", { access: "edits", key: "k".repeat(43), label: "npm test", provider: "claude" }));
    expect(await answerControl("t1", { type: "approval", id: "r1", allow: true }, runId, true)).toBe(true);
    expect(getWorkspace().projects[0].allowances).toBeUndefined();
  });

  it("toasts a reply the agent did not get and keeps the card", async () => {
    begin();
    const runId = await send();
    emitLine("t1", runId, bash("r1"));
    world!.bridge.handlers.agent_control = () => {
      throw new NativeFailure("This turn has ended");
    };
    expect(await answerControl("t1", { type: "approval", id: "r1", allow: true }, runId)).toBe(false);
    expect(toasts()).toEqual([["Claude Code didn’t receive your reply: This turn has ended", "error"]]);
    expect(getWorkspace().requests.t1?.map((r) => r.id)).toEqual(["r1"]);
  });

  describe("a question asked in an ask block", () => {
    const asked = (provider: "claude" | "codex") => ({ id: "u0", runId: "u0", provider, title: "Codex needs your input", questions: [{ id: "0", question: "Which?", multiSelect: false, isSecret: false, options: [] }, { id: "1", question: "Where?", multiSelect: true, isSecret: false, options: [] }] });

    it("answers with a new turn on the provider, model and effort that asked", async () => {
      begin({ threads: [thread({ question: asked("codex"), effort: "low" })], turns: { t1: [done({ provider: "codex", model: "gpt-6", effort: "" })] } });
      expect(await answerControl("t1", { type: "answers", id: "u0", answers: { "0": ["Postgres"], "1": ["eu", "us"] } }, "u0")).toBe(true);
      const sent = world!.sent();
      expect(sent).toHaveLength(1);
      expect(sent[0]).toMatchObject({ provider: "codex", model: "gpt-6", effort: "low" });
      expect(lastTurn().prompt).toBe("My answers\n\n1. Postgres\n\n2. eu, us");
      expect(threadOf()).not.toHaveProperty("question");
    });

    it("clears the question when answered with nothing", async () => {
      begin({ threads: [thread({ question: asked("claude") })], turns: { t1: [done()] } });
      expect(await answerControl("t1", { type: "answers", id: "u0", answers: {} }, "u0")).toBe(true);
      expect(threadOf()).not.toHaveProperty("question");
      expect(world!.sent()).toEqual([]);
    });

    it("needs an answer to every question", async () => {
      begin({ threads: [thread({ question: asked("claude") })], turns: { t1: [done()] } });
      expect(await answerControl("t1", { type: "answers", id: "u0", answers: { "0": ["x"] } }, "u0")).toBe(false);
      expect(world!.sent()).toEqual([]);
      expect(threadOf().question).toBeDefined();
    });
  });
});

describe("shell commands and compaction", () => {
  it("runs a shell command only while the thread is idle", async () => {
    begin();
    await runShellCommand("t1", "ls -la");
    expect(world!.sent()[0]).toMatchObject({ provider: "shell", prompt: "ls -la" });
    await runShellCommand("t1", "pwd");
    expect(world!.sent()).toHaveLength(1);
  });

  it.each([
    { name: "a Codex session", thread: { provider: "codex" as const, sessions: { codex: "th" } }, commands: [], ok: true },
    { name: "a Claude session that offers /compact", thread: { sessions: { claude: "s" } }, commands: ["compact"], ok: true },
    { name: "a Claude session without /compact", thread: { sessions: { claude: "s" } }, commands: ["review"], ok: false },
    { name: "no session", thread: {}, commands: ["compact"], ok: false },
    { name: "a running thread", thread: { sessions: { claude: "s" }, status: "running" as const }, commands: ["compact"], ok: false },
    { name: "a worker", thread: { sessions: { claude: "s" }, delegatedBy: "h" }, commands: ["compact"], ok: false },
    { name: "an Antigravity session", thread: { provider: "antigravity" as const, sessions: { antigravity: "c" } }, commands: ["compact"], ok: false },
  ])("canCompact: $name → $ok", ({ thread: fields, commands, ok }) => {
    expect(canCompact(thread(fields), commands)).toBe(ok);
  });

  it("compacts with /compact, skipping context", async () => {
    begin({ threads: [thread({ provider: "codex", model: "gpt-6", sessions: { codex: "th" } })] });
    await compactThread("t1");
    expect(world!.sent()[0]).toMatchObject({ compact: true, prompt: "/compact", resume: "th" });
    expect(lastTurn()).toMatchObject({ manualCompact: true, compaction: "running" });
    expect(currentRun("t1")?.options.skipContext).toBe(true);
  });
});
