// The shell finds the runtime's services where it looks for them, and the mount's subscription
// takes the agent events before the runtime's chunk has loaded.

import { afterEach, describe, expect, it, vi } from "vitest";
import { deliverEvent } from "../shell/native/events";
import { service } from "../shell/slots";
import { getWorkspace, setWorkspace } from "../shell/workspace/store";
import { sendTurn, threadOptions } from "./run/runtime";
import { emitExit, emitLine, lastTurn, settle, startWorld, stopWorld, threadOf, type World } from "./run/runtimeCases";
import { agentRuntime, provideRuntimeServices } from "./services";
import { INVALID_JSON } from "./helper/titles";

const ev = (event: object) => ({ type: "stream_event", event, parent_tool_use_id: null, session_id: "s1" });
const text = (piece: string) => [
  ev({ type: "message_start", message: { id: "m1" } }),
  ev({ type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }),
  ev({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text: piece } }),
  { type: "result", subtype: "success", is_error: false, result: piece, session_id: "s1" },
];

let world: World | undefined;
let release: (() => void) | undefined;
afterEach(() => {
  release?.();
  if (world) stopWorld(world);
  world = undefined;
});

describe("runtime services", () => {
  it("holds the events that come before the runtime has loaded and hands them over in order; Esc stops a thread", async () => {
    world = startWorld();
    // The shell's mount makes the subscription, not the test world.
    world.release();
    setWorkspace({ settings: { ...getWorkspace().settings, autoTitles: false } });
    release = provideRuntimeServices();
    // The mount subscribes before the first frame; the runtime's chunk loads after it.
    const unsubscribe = await service("listenAgentEvents")!();
    await sendTurn("t1", "Hi", threadOptions(threadOf()));
    await settle();
    const first = world.sent()[0].runId;
    for (const line of text("Early")) emitLine("t1", first, line);
    emitExit("t1", first, 0);
    await vi.advanceTimersByTimeAsync(50);
    expect(lastTurn().status).toBe("running");
    // The thread view (or the queue after the first frame) loads it: what waited arrives.
    await agentRuntime.now();
    await vi.advanceTimersByTimeAsync(50);
    expect(lastTurn().status).toBe("done");
    expect(lastTurn().items.map((item) => ("text" in item ? item.text : ""))).toEqual(["Early"]);

    await sendTurn("t1", "Again", threadOptions(threadOf()));
    await settle();
    const runId = world.sent()[1].runId;
    service("stopThread")!("t1");
    await settle();
    expect(world.bridge.callsOf("agent_stop").map((call) => call.args)).toEqual([{ threadId: "t1", runId }]);
    deliverEvent("agent://exit", JSON.stringify({ threadId: "t1", runId, code: 1, stderr: "" }));
    expect(lastTurn().status).toBe("stopped");
    unsubscribe();
    await settle();
    expect(deliverEvent("agent://exit", JSON.stringify({ threadId: "t1", runId, code: 1, stderr: "" }))).toBe(false);
    release();
    release = undefined;
    expect(service("stopThread")).toBeUndefined();
  });

  it("answers the project parts' helper prompts from the runtime's chunk, and their refusals too", async () => {
    world = startWorld();
    release = provideRuntimeServices();
    world.bridge.handlers.agent_oneshot = () => '```json\n{"order":["web","api"]}\n```';
    expect(await service("runLightweightPrompt")!("Order the targets.", ["api", "web"])).toEqual({ order: ["web", "api"] });
    expect(world.bridge.callsOf("agent_oneshot").map((call) => call.args)).toMatchObject([{ input: '["api","web"]' }]);
    world.bridge.handlers.agent_oneshot = () => "not json";
    await expect(service("runLightweightPrompt")!("Order the targets.", [])).rejects.toThrow(INVALID_JSON);
  });
});
