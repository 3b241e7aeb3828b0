// Event intake through the real event channel, with the native side faked at the fetch level:
// batching under fake timers, lines of stale runs, shell output, the hand-over into the store and
// the replay of remembered allowances.

import { afterEach, describe, expect, it, vi } from "vitest";
import type { Allowance, Project, Thread } from "../../shell/workspace/records";
import { getWorkspace, setWorkspace, useWorkspace } from "../../shell/workspace/store";
import { NativeFailure } from "../../shell/testing/fakeNative";
import { sendTurn, threadOptions } from "./runtime";
import { emitExit, emitLine, lastTurn, project, settle, startWorld, stopWorld, thread, threadOf, type World } from "./runtimeCases";
import { currentRun } from "./runTable";
import type { AgentProvider } from "../../shell/workspace/turnRecords";

const KEY = "k".repeat(43);
const ev = (event: object) => ({ type: "stream_event", event, parent_tool_use_id: null, session_id: "s1" });
const textStart = ev({ type: "message_start", message: { id: "m1" } });
const block = ev({ type: "content_block_start", index: 0, content_block: { type: "text", text: "" } });
const delta = (text: string) => ev({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text } });
const codex = (method: string, params: object = {}, id?: number) => ({ ...(id !== undefined ? { id } : {}), method, params: { threadId: "th", turnId: "tu", ...params } });

function bash(id: string, offer: object | null = { access: "auto", key: KEY, label: "npm test", provider: "claude" }) {
  return { type: "control_request", request_id: id, request: { subtype: "can_use_tool", tool_name: "Bash", input: { command: "npm test" } }, brindlexAllowance: offer };
}

let world: World | undefined;
afterEach(() => {
  if (world) stopWorld(world);
  world = undefined;
  vi.restoreAllMocks();
});

async function started(fields: { thread?: Partial<Thread>; project?: Partial<Project>; shell?: boolean; text?: string } = {}): Promise<string> {
  const t = thread(fields.thread);
  world = startWorld({ projects: [project(fields.project)], threads: [t] });
  setWorkspace({ settings: { ...getWorkspace().settings, autoTitles: false } });
  await sendTurn("t1", fields.text ?? "Do the thing", threadOptions(t), fields.shell ?? false);
  await settle();
  return world.sent()[0].runId;
}

/** Counts the store updates that replaced the thread's turns. */
function countTurnUpdates(): () => number {
  let count = 0;
  const release = useWorkspace.subscribe((state, previous) => {
    if (state.turns !== previous.turns) count += 1;
  });
  afterEach(release);
  return () => count;
}

const textOf = () => lastTurn().items.map((item) => ("text" in item ? item.text : "")).join("|");

describe("batching", () => {
  it("folds lines 16 ms after the first one, in one store update", async () => {
    const runId = await started();
    const updates = countTurnUpdates();
    for (const line of [textStart, block, delta("Hel"), delta("lo")]) emitLine("t1", runId, line);
    vi.advanceTimersByTime(15);
    expect(lastTurn().items).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(textOf()).toBe("Hello");
    expect(updates()).toBe(1);
  });

  it("folds at once when 128 lines are waiting", async () => {
    const runId = await started();
    emitLine("t1", runId, textStart);
    emitLine("t1", runId, block);
    for (let i = 0; i < 125; i++) emitLine("t1", runId, delta("a"));
    expect(lastTurn().items).toEqual([]);
    emitLine("t1", runId, delta("b"));
    expect(textOf()).toBe(`${"a".repeat(125)}b`);
  });

  it.each([
    { name: "a Claude permission request", provider: "claude" as AgentProvider, line: bash("r1", null), cards: 1 },
    { name: "a Codex command approval", provider: "codex" as AgentProvider, line: codex("item/commandExecution/requestApproval", { itemId: "i", command: "ls" }, 4), cards: 1 },
    { name: "a Codex question", provider: "codex" as AgentProvider, line: codex("item/tool/requestUserInput", { questions: [{ id: "q", question: "Which?" }] }, 5), cards: 1 },
  ])("shows $name at once, with what waited before it", async ({ provider, line, cards }) => {
    const runId = await started({ thread: { provider, model: provider === "codex" ? "gpt-6" : "opus" } });
    emitLine("t1", runId, provider === "claude" ? textStart : codex("item/agentMessage/delta", { itemId: "a1", delta: "Checking" }));
    emitLine("t1", runId, line);
    expect(getWorkspace().requests.t1).toHaveLength(cards);
    if (provider === "codex") expect(textOf()).toBe("Checking");
  });

  it.each([
    { name: "Claude's cancel", provider: "claude" as AgentProvider, ask: bash("r1", null), cancel: { type: "control_cancel_request", request_id: "r1" } },
    { name: "Codex's resolution", provider: "codex" as AgentProvider, ask: codex("item/commandExecution/requestApproval", { itemId: "i", command: "ls" }, 4), cancel: codex("serverRequest/resolved", { requestId: 4 }) },
  ])("withdraws a card at once on $name", async ({ provider, ask, cancel }) => {
    const runId = await started({ thread: { provider, model: provider === "codex" ? "gpt-6" : "opus" } });
    emitLine("t1", runId, ask);
    expect(getWorkspace().requests.t1).toHaveLength(1);
    emitLine("t1", runId, cancel);
    expect(getWorkspace().requests.t1).toEqual([]);
  });

  it("folds what is buffered before the run ends", async () => {
    const runId = await started();
    for (const line of [textStart, block, delta("Done here")]) emitLine("t1", runId, line);
    emitLine("t1", runId, { type: "result", subtype: "success", is_error: false, result: "Done here", session_id: "s1" });
    emitExit("t1", runId, 0);
    expect(lastTurn()).toMatchObject({ status: "done", items: [{ kind: "text", text: "Done here" }] });
  });
});

describe("stale runs", () => {
  it("drops lines of another run of the thread", async () => {
    const runId = await started();
    emitLine("t1", "someone-else", textStart);
    emitLine("t1", "someone-else", block);
    emitLine("t1", "someone-else", delta("ghost"));
    emitLine("t1", runId, textStart);
    emitLine("t1", runId, block);
    emitLine("t1", runId, delta("mine"));
    vi.advanceTimersByTime(16);
    expect(textOf()).toBe("mine");
  });

  it("drops lines that arrive after the run's exit", async () => {
    const runId = await started();
    emitExit("t1", runId, 0);
    const closed = lastTurn();
    emitLine("t1", runId, textStart);
    emitLine("t1", runId, block);
    emitLine("t1", runId, delta("late"));
    vi.advanceTimersByTime(16);
    expect(lastTurn()).toBe(closed);
  });

  it("drops lines buffered for a run that was replaced before the flush", async () => {
    const runId = await started();
    emitLine("t1", runId, textStart);
    emitLine("t1", runId, block);
    emitLine("t1", runId, delta("old"));
    // The run ends and a new one starts before the timer fires: the exit folds the old lines.
    emitExit("t1", runId, 0);
    await sendTurn("t1", "Next", threadOptions(threadOf()));
    const next = world!.sent()[1].runId;
    emitLine("t1", runId, delta(" more"));
    vi.advanceTimersByTime(16);
    expect(lastTurn().id).toBe(next);
    expect(lastTurn().items).toEqual([]);
  });
});

describe("what a batch hands over", () => {
  it("gathers a shell run's chunks in one text item named after the turn", async () => {
    const runId = await started({ shell: true, text: "npm test" });
    emitLine("t1", runId, "PASS a\n");
    emitLine("t1", runId, "{not json}\n");
    vi.advanceTimersByTime(16);
    emitLine("t1", runId, "PASS b\n");
    emitExit("t1", runId, 0);
    expect(lastTurn()).toMatchObject({ shell: true, status: "done", items: [{ kind: "text", id: runId, text: "PASS a\n{not json}\nPASS b\n" }] });
  });

  it("skips lines that are not JSON in agent runs", async () => {
    const runId = await started();
    for (const line of [textStart, "not json at all", block, delta("ok")]) emitLine("t1", runId, line);
    vi.advanceTimersByTime(16);
    expect(textOf()).toBe("ok");
  });

  it("stores a new session, the catalogue, the slash commands and the limits", async () => {
    const runId = await started({ thread: { sessions: { claude: "old" } } });
    setWorkspace({ usage: { claude: { updatedAt: 5, windows: [{ label: "Opus", used: 10, observedAt: 5 }] } }, quotaErrors: { claude: "stale" } });
    emitLine("t1", runId, { type: "brindlex_catalog", models: [{ value: "opus", displayName: "Opus", supportedEffortLevels: ["high"] }], commands: [{ name: "compact" }, { name: "review" }] });
    emitLine("t1", runId, { type: "system", subtype: "init", session_id: "new-session", model: "claude-opus-4-6", slash_commands: ["compact"] });
    emitLine("t1", runId, { type: "rate_limit_event", rate_limit_info: { rateLimitType: "five_hour", utilization: 0.42, resetsAt: 1_900_000_000 } });
    vi.advanceTimersByTime(16);
    const state = getWorkspace();
    expect(threadOf().sessions.claude).toBe("new-session");
    expect(state.claudeModels).toEqual([{ id: "opus", label: "Opus", family: "Opus", efforts: ["high"] }]);
    expect(state.slashCommands.t1).toEqual(["compact"]);
    expect(state.usage.claude?.windows.map((w) => [w.label, w.used])).toEqual([["Opus", 10], ["5 hours", 42]]);
    expect(state.quotaErrors).not.toHaveProperty("claude");
  });
});

describe("remembered allowances", () => {
  const entry = (fields: Partial<Allowance> = {}): Allowance => ({ key: KEY, label: "npm test", provider: "claude", access: "auto", created: 1, ...fields });

  it("answers a matching request by itself; the card never shows", async () => {
    const runId = await started({ project: { allowances: [entry()] } });
    const shown: number[] = [];
    const release = useWorkspace.subscribe((state) => shown.push(state.requests.t1?.length ?? 0));
    emitLine("t1", runId, bash("r1"));
    await settle();
    release();
    expect(world!.bridge.callsOf("agent_control").map((call) => call.args)).toEqual([{ threadId: "t1", runId, control: { type: "approval", id: "r1", allow: true } }]);
    expect(shown.every((n) => n === 0)).toBe(true);
    expect(currentRun("t1")?.requests).toEqual([]);
    expect(lastTurn().denials).toBeUndefined();
  });

  it("answers in a focus folder only with an allowance made in that folder", async () => {
    const runId = await started({ project: { folders: [{ path: "web" }], allowances: [entry({ folder: "web" })] }, thread: { folder: "web" } });
    emitLine("t1", runId, bash("r1"));
    await settle();
    expect(world!.bridge.callsOf("agent_control")).toHaveLength(1);
  });

  it.each([
    { name: "another key", allowances: [entry({ key: "x".repeat(43) })] },
    { name: "an allowance of another folder", allowances: [entry({ folder: "web" })] },
    { name: "an allowance for another access level", allowances: [entry({ access: "edits" })] },
    { name: "an allowance for another provider", allowances: [entry({ provider: "codex" })] },
    { name: "an offer made for another access level", allowances: [entry({ access: "edits" })], offer: { access: "edits", key: KEY, label: "npm test", provider: "claude" } },
    { name: "a request without an offer", allowances: [entry()], offer: null },
  ])("asks the user for $name", async ({ allowances, offer }) => {
    const runId = await started({ project: { allowances } });
    emitLine("t1", runId, offer === undefined ? bash("r1") : bash("r1", offer));
    await settle();
    expect(world!.bridge.callsOf("agent_control")).toEqual([]);
    expect(getWorkspace().requests.t1?.map((r) => r.id)).toEqual(["r1"]);
  });

  it("asks for a Codex request that forbids accepting, even with a matching allowance", async () => {
    const offer = { access: "auto", key: KEY, label: "ls", provider: "codex" };
    const runId = await started({ thread: { provider: "codex", model: "gpt-6" }, project: { allowances: [entry({ provider: "codex" })] } });
    emitLine("t1", runId, { ...codex("item/commandExecution/requestApproval", { itemId: "i", command: "ls", availableDecisions: ["decline"] }, 9), brindlexAllowance: offer });
    await settle();
    expect(world!.bridge.callsOf("agent_control")).toEqual([]);
    expect(getWorkspace().requests.t1?.map((r) => r.id)).toEqual([9]);
  });

  it("answers a Codex request by its numeric id", async () => {
    const offer = { access: "auto", key: KEY, label: "ls", provider: "codex" };
    const runId = await started({ thread: { provider: "codex", model: "gpt-6" }, project: { allowances: [entry({ provider: "codex" })] } });
    emitLine("t1", runId, { ...codex("item/commandExecution/requestApproval", { itemId: "i", command: "ls" }, 9), brindlexAllowance: offer });
    await settle();
    expect(world!.bridge.callsOf("agent_control").map((call) => (call.args as { control: unknown }).control)).toEqual([{ type: "approval", id: 9, allow: true }]);
  });

  it("shows the card after all when the answer does not go through", async () => {
    const runId = await started({ project: { allowances: [entry()] } });
    world!.bridge.handlers.agent_control = () => {
      throw new NativeFailure("The agent didn't confirm the change");
    };
    emitLine("t1", runId, bash("r1"));
    expect(getWorkspace().requests.t1).toEqual([]);
    await settle();
    expect(getWorkspace().requests.t1?.map((r) => r.id)).toEqual(["r1"]);
    expect(getWorkspace().toasts.map((t) => t.text)).toEqual(["Claude Code didn’t receive your reply: The agent didn't confirm the change"]);
  });
});
