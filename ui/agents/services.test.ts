// The shell finds the runtime's services where it looks for them.

import { afterEach, describe, expect, it } from "vitest";
import { deliverEvent } from "../shell/native/events";
import { service } from "../shell/slots";
import { getWorkspace, setWorkspace } from "../shell/workspace/store";
import { sendTurn, threadOptions } from "./run/runtime";
import { lastTurn, settle, startWorld, stopWorld, threadOf, type World } from "./run/runtimeCases";
import { provideRuntimeServices } from "./services";

let world: World | undefined;
let release: (() => void) | undefined;
afterEach(() => {
  release?.();
  if (world) stopWorld(world);
  world = undefined;
});

describe("runtime services", () => {
  it("subscribes to the agent events at mount and stops a thread on Esc", async () => {
    world = startWorld();
    // The shell's mount makes the subscription, not the test world.
    world.release();
    setWorkspace({ settings: { ...getWorkspace().settings, autoTitles: false } });
    release = provideRuntimeServices();
    const unsubscribe = await service("listenAgentEvents")!();
    await sendTurn("t1", "Hi", threadOptions(threadOf()));
    await settle();
    const runId = world.sent()[0].runId;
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
});
