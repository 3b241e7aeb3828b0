// Heads and workers through the real runtime: a head's block ends its turn, workers start in
// the background and report back, notes reach inboxes, and broken blocks start nothing.

import { afterEach, describe, expect, it } from "vitest";
import type { Thread } from "../../shell/workspace/records";
import { getWorkspace, setWorkspace } from "../../shell/workspace/store";
import { sendTurn, threadOptions } from "../run/runtime";
import { emitExit, emitLine, project, settle, startWorld, stopWorld, thread, threadOf, turnsOf, type World } from "../run/runtimeCases";
import type { SessionMessage } from "../../shell/workspace/turnRecords";
import { installTeamHooks } from "./hooks";

const ev = (event: object) => ({ type: "stream_event", event, parent_tool_use_id: null, session_id: "s1" });
const reply = (text: string) => [
  ev({ type: "message_start", message: { id: "m1", usage: { input_tokens: 10, output_tokens: 2 } } }),
  ev({ type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }),
  ev({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text } }),
  { type: "result", subtype: "success", is_error: false, result: "ok", session_id: "s1" },
];
const fenced = (runId: string, entries: unknown[]) => `Plan ready.\n\n\`\`\`brindlex-${runId}\n${JSON.stringify(entries)}\n\`\`\`\n`;

let world: World | undefined;
let release: (() => void) | undefined;
afterEach(() => {
  release?.();
  if (world) stopWorld(world);
  world = release = undefined;
});

const head = (fields: Partial<Thread> = {}) => thread({ title: "Head of QA", titleSet: true, headInstructions: "Own release quality.", access: "full", ...fields });
const peer = (fields: Partial<Thread> = {}) => thread({ id: "t2", title: "Frontend", titleSet: true, ...fields });

async function runHead(threads: Thread[], entries: (runId: string) => unknown[], autoReview = false): Promise<string> {
  world = startWorld({ projects: [project()], threads, turns: Object.fromEntries(threads.map((t) => [t.id, []])) });
  setWorkspace({ settings: { ...getWorkspace().settings, autoTitles: false } });
  release = installTeamHooks();
  await sendTurn("t1", "Ship it", threadOptions(threadOf("t1")), false, { autoReview });
  await settle();
  const runId = world.sent()[0].runId;
  for (const line of reply(fenced(runId, entries(runId)))) emitLine("t1", runId, line);
  emitExit("t1", runId, 0);
  await settle();
  return runId;
}

const lastText = (threadId = "t1") => {
  const items = turnsOf(threadId).at(-1)!.items;
  const text = items.findLast((item) => item.kind === "text");
  return text?.kind === "text" ? text.text : "";
};

describe("a head's block", () => {
  it("starts a worker in the background at the lower access, sends its prompt and summarises the block", async () => {
    await runHead([head()], () => [{ title: " Run the tests ", complexity: "light", prompt: "Run npm test and report." }]);
    const worker = getWorkspace().threads.find((t) => t.delegatedBy === "t1");
    expect(worker).toMatchObject({ title: "Run the tests", titleSet: true, provider: "claude", model: "haiku" });
    expect(worker!.workerReason).toBe("Selected by task complexity on the parent provider.");
    expect(getWorkspace().activeThreadId).toBe("t1");
    const sends = world!.sent();
    expect(sends).toHaveLength(2);
    expect(sends[1].threadId).toBe(worker!.id);
    expect(sends[1].prompt).toContain("Run npm test and report.");
    expect(lastText()).toBe("Plan ready.\n\nDelegated work\n\n- Run the tests · Claude Code / Haiku\n");
  });

  it("a head lowered during its reply starts workers at its new level", async () => {
    world = startWorld({ projects: [project()], threads: [head()], turns: { t1: [] } });
    setWorkspace({ settings: { ...getWorkspace().settings, autoTitles: false } });
    release = installTeamHooks();
    await sendTurn("t1", "Ship it", threadOptions(threadOf("t1")));
    await settle();
    const runId = world.sent()[0].runId;
    setWorkspace({ threads: getWorkspace().threads.map((t) => ({ ...t, access: "edits" as const })) });
    for (const line of reply(fenced(runId, [{ title: "Fix", prompt: "Fix it" }]))) emitLine("t1", runId, line);
    emitExit("t1", runId, 0);
    await settle();
    expect(world.sent()[1].access).toBe("edits");
  });

  it.each([
    { name: "four entries", threads: () => [head()], entries: () => Array.from({ length: 4 }, () => ({ title: "T", prompt: "P" })) },
    { name: "an assignment from a thread that is no head", threads: () => [thread({ title: "Plain", titleSet: true }), peer()], entries: () => [{ title: "T", prompt: "P" }, { to: "t2", message: "Hi" }] },
    { name: "an assignment in an automatic review", threads: () => [head({ inbox: [] }), peer()], entries: () => [{ title: "T", prompt: "P" }], autoReview: true },
    {
      name: "a note to a full inbox",
      threads: () => [head(), peer({ inbox: Array.from({ length: 12 }, (_, i): SessionMessage => ({ id: `m${i}`, from: "x", fromTitle: "X", to: "t2", toTitle: "Frontend", text: "hi", sentAt: 1 })) })],
      entries: () => [{ to: "t2", message: "Hello" }, { title: "T", prompt: "P" }],
    },
    { name: "two notes to one session", threads: () => [head(), peer()], entries: () => [{ to: "t2", message: "a" }, { to: "t2", message: "b" }] },
    { name: "a note to an unknown session", threads: () => [head(), peer()], entries: () => [{ to: "nobody", message: "a" }] },
  ])("$name starts and sends nothing", async ({ threads, entries, autoReview }) => {
    await runHead(threads(), entries, autoReview);
    expect(world!.sent()).toHaveLength(1);
    expect(getWorkspace().threads.some((t) => t.delegatedBy === "t1")).toBe(false);
    expect(getWorkspace().threads.every((t) => t.id === "t1" || (t.inbox?.length ?? 0) % 12 === 0)).toBe(true);
    expect(getWorkspace().toasts.at(-1)).toMatchObject({ text: "Invalid action or unavailable recipient. Nothing sent or started.", kind: "error" });
    expect(lastText()).toBe("Plan ready.\n\nNo subagents started. No messages sent.\n");
  });

  it("a note reaches the recipient's inbox and marks it unread", async () => {
    await runHead([head(), peer()], () => [{ to: "t2", message: "  Is the API frozen?  " }]);
    const inbox = threadOf("t2").inbox!;
    expect(inbox).toHaveLength(1);
    expect(inbox[0]).toMatchObject({ from: "t1", fromTitle: "Head of QA", to: "t2", toTitle: "Frontend", text: "Is the API frozen?" });
    expect(threadOf("t2").unread).toBe(true);
    expect(turnsOf().at(-1)!.sentMessages).toEqual(inbox);
    expect(lastText()).toBe("Plan ready.\n\nSent one session message.\n");
  });

  it("a turn that ended with an error replaces its block with the empty summary", async () => {
    world = startWorld({ projects: [project()], threads: [head()], turns: { t1: [] } });
    release = installTeamHooks();
    await sendTurn("t1", "Ship it", threadOptions(threadOf("t1")));
    await settle();
    const runId = world.sent()[0].runId;
    for (const line of reply(fenced(runId, [{ title: "T", prompt: "P" }])).slice(0, 3)) emitLine("t1", runId, line);
    emitExit("t1", runId, 1, "boom");
    await settle();
    expect(world.sent()).toHaveLength(1);
    expect(lastText()).toBe("Plan ready.\n\nNo subagents started. No messages sent.\n");
  });
});

describe("a worker's report", () => {
  it("reaches the parent's latest turn when the worker finishes, and the view returns to the parent", async () => {
    await runHead([head()], () => [{ title: "Check", prompt: "Check it" }]);
    const worker = getWorkspace().threads.find((t) => t.delegatedBy === "t1")!;
    setWorkspace({ activeThreadId: worker.id });
    const runId = world!.sent()[1].runId;
    for (const line of reply("All 12 tests pass.")) emitLine(worker.id, runId, line);
    emitExit(worker.id, runId, 0);
    await settle();
    const reports = turnsOf("t1").at(-1)!.workerReports;
    expect(reports).toEqual([
      { task: "Check it", result: "All 12 tests pass.", title: "Check", outcome: "finished", workerId: worker.id, provider: "claude", model: worker.model, workerReason: worker.workerReason },
    ]);
    expect(threadOf(worker.id).report).toBe("All 12 tests pass.");
    expect(getWorkspace().activeThreadId).toBe("t1");
  });

  it("a worker whose parent is gone is detached and keeps its history", async () => {
    await runHead([head()], () => [{ title: "Check", prompt: "Check it" }]);
    const worker = getWorkspace().threads.find((t) => t.delegatedBy === "t1")!;
    setWorkspace({ threads: getWorkspace().threads.filter((t) => t.id !== "t1") });
    const runId = world!.sent()[1].runId;
    for (const line of reply("Done.")) emitLine(worker.id, runId, line);
    emitExit(worker.id, runId, 0);
    await settle();
    expect(threadOf(worker.id).delegatedBy).toBeUndefined();
    expect(turnsOf(worker.id)).toHaveLength(1);
  });
});
