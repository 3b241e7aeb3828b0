// From `agent://line` to the store: one batch of 128 events delivered through the event channel
// as the native side sends them (payload JSON with the line as JSON text), which flushes at the
// 128th line: parsing, folding into the running turn and the one store update.
// Run: npx vitest bench --run agents/bench   (goal: a batch in 2 ms or less)

import { bench, describe } from "vitest";
import { deliverEvent, resetEventChannel } from "../../shell/native/events";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { listenAgentEvents, resetIntake } from "../run/intake";
import { clearRuns, newRunState, putRun } from "../run/runTable";
import type { AgentProvider, Turn } from "../../shell/workspace/turnRecords";

const BATCH = 128;
// Message ids repeat after this many batches, so the turn stops growing and every batch does
// the same work.
const DISTINCT = 40;

function payload(runId: string, message: object): string {
  return JSON.stringify({ threadId: "t1", runId, line: JSON.stringify(message) });
}

function claudeBatch(runId: string, n: number): string[] {
  const ev = (event: object) => payload(runId, { type: "stream_event", event, parent_tool_use_id: null, session_id: "s", uuid: "u" });
  const id = `msg_${n % DISTINCT}`;
  const lines = [ev({ type: "message_start", message: { id, usage: { input_tokens: 1200, cache_read_input_tokens: 30000, output_tokens: 1 } } })];
  lines.push(ev({ type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }));
  while (lines.length < BATCH - 2) lines.push(ev({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text: "Streaming a few words of the reply " } }));
  lines.push(ev({ type: "content_block_stop", index: 0 }));
  lines.push(ev({ type: "message_delta", delta: { stop_reason: "end_turn" }, usage: { output_tokens: 420 } }));
  return lines;
}

function codexBatch(runId: string, n: number): string[] {
  const note = (method: string, params: object) => payload(runId, { method, params: { threadId: "th", turnId: "t", ...params } });
  const c = `c${n % DISTINCT}`;
  const m = `m${n % DISTINCT}`;
  const lines = [note("item/started", { item: { type: "commandExecution", id: c, command: "npm test", cwd: "/p", status: "inProgress" } })];
  for (let i = 0; i < 60; i++) lines.push(note("item/commandExecution/outputDelta", { itemId: c, delta: "PASS src/some/test/file.test.ts (12 tests)\n" }));
  lines.push(note("item/completed", { item: { type: "commandExecution", id: c, command: "npm test", cwd: "/p", status: "completed", exitCode: 0 } }));
  lines.push(note("item/started", { item: { type: "agentMessage", id: m, text: "" } }));
  while (lines.length < BATCH - 1) lines.push(note("item/agentMessage/delta", { itemId: m, delta: "Streaming a few words " }));
  lines.push(note("thread/tokenUsage/updated", { tokenUsage: { total: { inputTokens: 1000, outputTokens: 100, totalTokens: 1100 }, last: { totalTokens: 1100 }, modelContextWindow: 272000 } }));
  return lines;
}

function setup(provider: AgentProvider): () => void {
  resetWorkspace();
  resetIntake();
  resetEventChannel();
  clearRuns();
  const runId = `run-${provider}`;
  const turn: Turn = { id: runId, prompt: "p", provider, model: "", effort: "", access: "auto", startedAt: 0, status: "running", items: [] };
  // Not loaded: transcripts are not written, so the figure is the intake's own.
  setWorkspace({
    projects: [{ id: "p1", name: "app", path: "/work/app", addedAt: 1 }],
    threads: [{ id: "t1", projectId: "p1", title: "Bench", createdAt: 1, updatedAt: 1, provider, model: "", effort: "", access: "auto", sessions: {}, status: "running" }],
    turns: { t1: [turn] },
  });
  putRun(newRunState({ threadId: "t1", turnId: runId, options: { provider, model: "", effort: "", access: "auto", skipContext: false } }));
  listenAgentEvents();
  const make = provider === "claude" ? claudeBatch : codexBatch;
  const batches = Array.from({ length: DISTINCT }, (_, n) => make(runId, n));
  let n = 0;
  return () => {
    const before = getWorkspace().turns;
    for (const line of batches[n++ % DISTINCT]) deliverEvent("agent://line", line);
    if (getWorkspace().turns === before) throw new Error("the batch did not reach the store");
  };
}

const options = { time: 1500, warmupIterations: 50 };
let deliver: () => void = () => {};

describe("one agent://line batch of 128 lines to the store update", () => {
  bench("Claude Code stream events", () => deliver(), { ...options, setup: () => void (deliver = setup("claude")) });
  bench("Codex notifications", () => deliver(), { ...options, setup: () => void (deliver = setup("codex")) });
});
