// Run end through the real events: every way a turn can end, and what the thread does next
// (queue, stop and send, questions, lost sessions, reviews, notices).

import { afterEach, describe, expect, it, vi } from "vitest";
import type { Project, Thread } from "../../shell/workspace/records";
import { getWorkspace, setWorkspace } from "../../shell/workspace/store";
import { NativeFailure } from "../../shell/testing/fakeNative";
import { queueOrSend, sendTurn, stopAndSend, stopThread, threadOptions, type SendExtras } from "./runtime";
import { emitExit, emitLine, lastTurn, project, settle, startWorld, stopWorld, thread, threadOf, turnsOf, type World } from "./runtimeCases";
import { currentRun } from "./runTable";
import { classifying } from "./team";
import type { Turn } from "../../shell/workspace/turnRecords";

const ev = (event: object) => ({ type: "stream_event", event, parent_tool_use_id: null, session_id: "s1" });
const claudeText = (id: string, text: string) => [
  ev({ type: "message_start", message: { id, usage: { input_tokens: 10, output_tokens: 2 } } }),
  ev({ type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }),
  ev({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text } }),
];
const claudeTool = (id: string) => [
  ev({ type: "message_start", message: { id: "mt" } }),
  ev({ type: "content_block_start", index: 0, content_block: { type: "tool_use", id, name: "Read", input: {} } }),
];
const result = (fields: object = {}) => ({ type: "result", subtype: "success", is_error: false, result: "All done", session_id: "s1", ...fields });
const codex = (method: string, params: object = {}) => ({ method, params: { threadId: "th", turnId: "tu", ...params } });

let world: World | undefined;
afterEach(() => {
  if (world) stopWorld(world);
  world = undefined;
  classifying.clear();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

interface Start {
  thread?: Partial<Thread>;
  project?: Partial<Project>;
  turns?: Turn[];
  text?: string;
  shell?: boolean;
  extras?: SendExtras;
  failSend?: string;
}

async function start(fields: Start = {}): Promise<string> {
  const t = thread(fields.thread);
  world = startWorld({ projects: [project(fields.project)], threads: [t], turns: { t1: fields.turns ?? [] } });
  setWorkspace({ settings: { ...getWorkspace().settings, autoTitles: false } });
  if (fields.failSend) {
    const text = fields.failSend;
    world.bridge.handlers.agent_send = () => {
      throw new NativeFailure(text);
    };
  }
  await sendTurn("t1", fields.text ?? "Do the thing", threadOptions(t), fields.shell ?? false, fields.extras ?? {});
  await settle();
  return world.sent()[0]?.runId ?? lastTurn().id;
}

function lines(runId: string, messages: unknown[]): void {
  for (const message of messages) emitLine("t1", runId, message);
}

describe("how a turn ends", () => {
  const tail = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`).join("\n");
  it.each([
    { name: "a result ends it done", lines: [...claudeText("m1", "Hi"), result()], code: 0, status: "done", thread: "idle" },
    { name: "an exit without a result is an error", lines: claudeText("m1", "Hi"), code: 0, status: "error", error: "The agent closed before sending a result", thread: "error" },
    { name: "a failed exit shows the last six lines of the error output", lines: [], code: 1, stderr: `\n${tail}\n\n`, status: "error", error: tail.split("\n").slice(-6).join("\n") },
    { name: "a failed exit without output names the code", lines: [], code: 2, status: "error", error: "Process exited with code 2" },
    { name: "an exit by signal names no code", lines: [], code: null, status: "error", error: "Process exited with code unknown" },
    { name: "the provider's own error wins over the error output", lines: [result({ is_error: true, subtype: "error_during_execution", result: "Overloaded" })], code: 0, stderr: "noise", status: "error", error: "Overloaded" },
    { name: "a Codex run keeps its last error", provider: "codex", lines: [codex("error", { error: { message: "Quota exceeded" }, willRetry: false })], code: 1, stderr: "x", status: "error", error: "Quota exceeded" },
    { name: "an interrupted Codex turn is stopped", provider: "codex", lines: [codex("turn/completed", { turn: { id: "tu", status: "interrupted" } })], code: 0, status: "stopped", thread: "idle" },
    { name: "a shell command that succeeded is done", shell: true, lines: ["ok\n"], code: 0, status: "done" },
    { name: "a shell command that failed names its code", shell: true, lines: ["boom\n"], code: 1, status: "error", error: "Process exited with code 1" },
  ])("$name", async (row) => {
    const runId = await start({ shell: row.shell, thread: row.provider === "codex" ? { provider: "codex", model: "gpt-6" } : {} });
    lines(runId, row.lines);
    emitExit("t1", runId, row.code, row.stderr ?? "");
    const turn = lastTurn();
    expect(turn.status).toBe(row.status);
    expect(turn.exitCode).toBe(row.code);
    expect(turn.endedAt).toBeTypeOf("number");
    if (row.error) expect(turn.error).toBe(row.error);
    else expect(turn).not.toHaveProperty("error");
    expect(threadOf().status).toBe(row.thread ?? (row.status === "error" ? "error" : "idle"));
    expect(currentRun("t1")).toBeUndefined();
  });

  it("closes a stopped run as stopped, its running tools as failed, without an error", async () => {
    const runId = await start();
    lines(runId, claudeTool("toolu_1"));
    await stopThread("t1");
    emitExit("t1", runId, 1, "Killed");
    expect(lastTurn()).toMatchObject({ status: "stopped", items: [{ kind: "tool", id: "toolu_1", status: "error" }] });
    expect(lastTurn()).not.toHaveProperty("error");
    expect(threadOf().status).toBe("idle");
  });

  it("adds up the usage of the messages when the provider reported no total", async () => {
    const runId = await start();
    lines(runId, [...claudeText("m1", "a"), ...claudeText("m2", "b")]);
    emitExit("t1", runId, 0);
    expect(lastTurn()).toMatchObject({ usage: { input: 20, output: 4, total: 24 }, tokens: 24 });
  });

  it("ends a send the native side refused as a failed turn with its text", async () => {
    await start({ failSend: "This thread already has a running command or agent" });
    expect(lastTurn()).toMatchObject({ status: "error", error: "This thread already has a running command or agent", exitCode: 1 });
    expect(threadOf().status).toBe("error");
    expect(currentRun("t1")).toBeUndefined();
  });

  it.each([
    { name: "completes a manual compaction that went through", code: 0, lines: [result()], compaction: "completed" },
    { name: "drops the compaction mark of one that failed", code: 1, lines: [], compaction: undefined },
  ])("$name", async ({ code, lines: messages, compaction }) => {
    const runId = await start({ text: "/compact", extras: { manualCompact: true }, thread: { sessions: { claude: "s1" } } });
    expect(lastTurn().compaction).toBe("running");
    lines(runId, messages);
    emitExit("t1", runId, code);
    expect(lastTurn().compaction).toBe(compaction);
  });

  it("forgets a session the provider no longer knows, so the next turn starts afresh", async () => {
    const runId = await start({ thread: { sessions: { claude: "gone", codex: "th_1" } } });
    lines(runId, [result({ is_error: true, subtype: "error_during_execution", result: "No conversation found with session ID: gone" })]);
    emitExit("t1", runId, 1);
    expect(threadOf().sessions).toEqual({ codex: "th_1" });
  });

  it.each([
    ["Error: thread th_1 not found", true],
    ["session expired; conversation was not found", true],
    ["no rollout found for thread", true],
    ["file not found", false],
  ])("reads %j as a lost session: %s", async (error, lost) => {
    const runId = await start({ thread: { provider: "codex", model: "gpt-6", sessions: { codex: "th_1" } } });
    lines(runId, [codex("turn/completed", { turn: { id: "tu", status: "failed", error: { message: error } } })]);
    emitExit("t1", runId, 0);
    expect(threadOf().sessions.codex).toBe(lost ? undefined : "th_1");
  });
});

describe("what follows a turn", () => {
  const queued = (id: string, text: string, fields: object = {}) => ({ id, text, provider: "codex" as const, model: "gpt-6", effort: "low", access: "plan" as const, ...fields });

  it("starts the next queued prompt with its own options after a turn that needs nothing", async () => {
    const runId = await start({ thread: { queue: [queued("q1", "Then this"), queued("q2", "And that")] } });
    lines(runId, [result()]);
    emitExit("t1", runId, 0);
    await settle();
    const next = world!.sent()[1];
    expect(next).toMatchObject({ provider: "codex", model: "gpt-6", effort: "low", access: "plan" });
    expect(next.prompt.endsWith("Then this")).toBe(true);
    expect(threadOf()).toMatchObject({ status: "running", queue: [{ id: "q2" }] });
    expect(threadOf().queuePaused).toBeUndefined();
  });

  it.each([
    { name: "a failed turn", messages: [result({ is_error: true, result: "Nope" })] },
    { name: "a turn with denials", messages: [result({ permission_denials: [{ tool_name: "Bash" }] })] },
    { name: "a turn that asks a question", ask: true },
  ])("pauses the queue after $name", async ({ messages, ask }) => {
    const runId = await start({ thread: { queue: [queued("q1", "Then this")] } });
    const askText = "Which one?\n\n```ask-RUN\n[{\"question\":\"Which database?\",\"options\":[\"Postgres\",\"SQLite\"]}]\n```";
    lines(runId, ask ? [...claudeText("m1", askText.replace("RUN", runId)), result({ result: "" })] : messages!);
    emitExit("t1", runId, 0);
    await settle();
    expect(world!.sent()).toHaveLength(1);
    expect(threadOf()).toMatchObject({ queuePaused: true, queue: [{ id: "q1" }] });
    expect(threadOf().status).not.toBe("running");
  });

  it("turns a trailing ask block into the thread's question", async () => {
    const runId = await start();
    const reply = `I can go two ways.\n\n\`\`\`ask-${runId}\n[{"question":"Which database?","options":["Postgres","SQLite"]}]\n\`\`\``;
    lines(runId, [...claudeText("m1", reply), result({ result: "" })]);
    emitExit("t1", runId, 0);
    expect(threadOf().question).toMatchObject({ id: runId, runId, provider: "claude", title: "Claude Code needs your input", questions: [{ id: "0", question: "Which database?", options: [{ label: "Postgres" }, { label: "SQLite" }] }] });
    expect(lastTurn().items).toMatchObject([{ kind: "text", text: "I can go two ways.\n\nWhich database?" }]);
    expect(threadOf().status).toBe("idle");
  });

  it("leaves the queue to a classifier that is looking at its first item", async () => {
    const runId = await start({ thread: { queue: [queued("q1", "Then this")] } });
    classifying.add("q1");
    lines(runId, [result()]);
    emitExit("t1", runId, 0);
    await settle();
    expect(world!.sent()).toHaveLength(1);
    expect(threadOf().status).toBe("idle");
  });

  it("sends the stop-and-send prompt once the stopped run has ended", async () => {
    const runId = await start();
    expect(await stopAndSend("t1", runId, "Do this instead")).toBe(true);
    expect(world!.sent()).toHaveLength(1);
    emitExit("t1", runId, 1);
    await settle();
    expect(turnsOf().map((t) => t.status)).toEqual(["stopped", "running"]);
    expect(world!.sent()[1].prompt.endsWith("Do this instead")).toBe(true);
  });

  it("sends nothing when the stop does not find the run", async () => {
    const runId = await start();
    world!.bridge.handlers.agent_stop = () => false;
    expect(await stopAndSend("t1", runId, "Do this instead")).toBe(false);
    expect(getWorkspace().toasts.map((t) => t.text)).toEqual(["This run is no longer active. Try again."]);
    emitExit("t1", runId, 0);
    await settle();
    expect(world!.sent()).toHaveLength(1);
    expect(lastTurn().status).toBe("error");
  });

  it("puts a waiting stop-and-send prompt first in the queue when the thread is stopped", async () => {
    const runId = await start({ thread: { queue: [queued("q1", "Later")] } });
    await stopAndSend("t1", runId, "Instead");
    await stopThread("t1");
    expect(threadOf().queue?.map((item) => item.text)).toEqual(["Instead", "Later"]);
    expect(threadOf().queuePaused).toBe(true);
    emitExit("t1", runId, 1);
    await settle();
    expect(world!.sent()).toHaveLength(1);
  });

  it("marks a thread unread that finished while another was open", async () => {
    const runId = await start();
    setWorkspace({ activeThreadId: undefined });
    lines(runId, [result()]);
    emitExit("t1", runId, 0);
    expect(threadOf().unread).toBe(true);
  });

  it("removes the inbox messages a turn included once it needed nothing", async () => {
    const inbox = [{ id: "m1", from: "t2", fromTitle: "Peer", to: "t1", toTitle: "Me", text: "FYI", sentAt: 1 }];
    const t = thread({ inbox });
    world = startWorld({ threads: [t, thread({ id: "t2", title: "Peer", titleSet: true })] });
    setWorkspace({ settings: { ...getWorkspace().settings, autoTitles: false } });
    await sendTurn("t1", "Go", threadOptions(t));
    await settle();
    const runId = world.sent()[0].runId;
    expect(lastTurn().receivedMessages?.map((m) => m.id)).toEqual(["m1"]);
    lines(runId, [result()]);
    emitExit("t1", runId, 0);
    expect(threadOf().inbox).toEqual([]);
  });
});

describe("Superbuild review after a turn", () => {
  const builds = [
    { id: "b1", name: "Deploy web", script: "npx wrangler deploy" },
    { id: "b2", name: "Publish", script: "npm publish" },
  ];
  const edit = [
    ev({ type: "message_start", message: { id: "me" } }),
    ev({ type: "content_block_start", index: 0, content_block: { type: "tool_use", id: "e1", name: "Edit", input: {} } }),
    { type: "assistant", parent_tool_use_id: null, message: { id: "me", content: [{ type: "tool_use", id: "e1", name: "Edit", input: { file_path: "src/a.ts" } }] } },
    { type: "user", parent_tool_use_id: null, message: { content: [{ type: "tool_result", tool_use_id: "e1", content: "ok" }] } },
  ];
  it.each([
    { name: "one marker names the build and leaves the reply", markers: [":2"], edits: false, review: "b2" },
    { name: "two markers name none", markers: [":1", ":2"], edits: true, review: undefined },
    { name: "a marker with a leading zero names none", markers: [":02"], edits: false, review: undefined },
    { name: "without a marker a turn that changed files offers the first", markers: [], edits: true, review: "b1" },
    { name: "without a marker a turn that changed nothing offers none", markers: [], edits: false, review: undefined },
  ])("$name", async ({ markers, edits, review }) => {
    const runId = await start({ project: { superbuilds: builds } });
    const reply = ["Shipped the fix.", ...markers.map((m) => `[[superbuild-${runId}${m}]]`)].join("\n");
    lines(runId, [...(edits ? edit : []), ...claudeText("m1", reply), result({ result: "" })]);
    emitExit("t1", runId, 0);
    const turn = lastTurn();
    expect(turn.reviewBuildId).toBe(review);
    expect(turn.items[turn.items.length - 1]).toMatchObject({ kind: "text", text: "Shipped the fix." });
  });
});

describe("workers and notices", () => {
  it("keeps a worker's last reply as its report and shows its parent", async () => {
    world = startWorld({ threads: [thread({ delegatedBy: "t0" }), thread({ id: "t0", title: "Head" })], turns: { t1: [], t0: [] } });
    setWorkspace({ settings: { ...getWorkspace().settings, autoTitles: false } });
    await sendTurn("t1", "Check it", threadOptions(threadOf()));
    await settle();
    const runId = world.sent()[0].runId;
    lines(runId, [...claudeText("m1", "x".repeat(2500)), result()]);
    emitExit("t1", runId, 0);
    await settle();
    expect(threadOf().report).toBe("x".repeat(2000));
    expect(getWorkspace().activeThreadId).toBe("t0");
  });

  it("refreshes Antigravity's limits after an Antigravity turn", async () => {
    const runId = await start({ thread: { provider: "antigravity", model: "" } });
    world!.bridge.handlers.agy_usage = () => [{ name: "Gemini", buckets: [{ window: "5h", remaining_fraction: 0.25 }] }];
    lines(runId, [{ event: "result", result: { status: "SUCCESS", response: "Done" } }]);
    emitExit("t1", runId, 0);
    await settle();
    expect(getWorkspace().usage.antigravity?.windows).toMatchObject([{ group: "Gemini", label: "5 hours", used: 75 }]);
  });

  it.each([
    { name: "a finished turn", messages: [result()], body: "Finished" },
    { name: "a failed turn", messages: [result({ is_error: true, result: "Nope" })], body: "Stopped with an error" },
    { name: "a turn with denials", messages: [result({ permission_denials: [{ tool_name: "Bash" }] })], body: "Needs your attention" },
  ])("notifies about $name while the window is in the background", async ({ messages, body }) => {
    const shown = vi.fn();
    class FakeNotification {
      static permission = "granted";
      static requestPermission = vi.fn(async () => "granted");
      constructor(title: string, options: object) {
        shown(title, options);
      }
    }
    vi.stubGlobal("Notification", FakeNotification);
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    const runId = await start({ thread: { title: "Login bug", titleSet: true } });
    lines(runId, messages);
    emitExit("t1", runId, 0);
    expect(shown).toHaveBeenCalledWith("Login bug", { body, silent: true });
    expect(threadOf().unread).toBe(true);
  });

  it("only asks for permission the first time, and never notifies a stopped turn", async () => {
    const shown = vi.fn();
    const ask = vi.fn(async () => "granted");
    vi.stubGlobal("Notification", Object.assign(function (this: unknown, title: string) { shown(title); }, { permission: "default", requestPermission: ask }));
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    const runId = await start();
    lines(runId, [result()]);
    emitExit("t1", runId, 0);
    expect(ask).toHaveBeenCalledTimes(1);
    expect(shown).not.toHaveBeenCalled();

    await queueOrSend("t1", "Again");
    await settle();
    const second = world!.sent()[1].runId;
    await stopThread("t1");
    emitExit("t1", second, 1);
    expect(ask).toHaveBeenCalledTimes(1);
  });
});

describe("Superbuild runs", () => {
  const active = (status: string) => ({ id: "sb1", cwd: "/work/app", name: "Deploy", output: "", status });

  it.each([
    { name: "a script that succeeded", status: "Running", code: 0, stderr: "", ends: "Succeeded", output: "building\ndone\n" },
    { name: "a script that failed", status: "Running", code: 2, stderr: "exit 2", ends: "Failed", output: "building\ndone\nexit 2" },
    { name: "a script stopped on request", status: "Stopping", code: null, stderr: "", ends: "Stopped", output: "building\ndone\n" },
  ])("collects the output of $name and closes it", ({ status, code, stderr, ends, output }) => {
    world = startWorld();
    setWorkspace({ buildRuns: { p1: active(status) } });
    emitLine("build:p1", "sb1", "building\n");
    emitLine("build:p1", "other-run", "not ours\n");
    emitLine("build:p1", "sb1", "done\n");
    emitExit("build:p1", "other-run", 0);
    expect(getWorkspace().buildRuns.p1).toMatchObject({ status });
    emitExit("build:p1", "sb1", code, stderr);
    expect(getWorkspace().buildRuns.p1).toEqual({ ...active(ends), output, code });
  });

  it("keeps a finished run's output as it was", () => {
    world = startWorld();
    setWorkspace({ buildRuns: { p1: { ...active("Succeeded"), output: "old", code: 0 } } });
    emitLine("build:p1", "sb1", "late\n");
    vi.advanceTimersByTime(16);
    expect(getWorkspace().buildRuns.p1).toMatchObject({ output: "old", status: "Succeeded" });
  });
});
