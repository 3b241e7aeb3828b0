// What the agent runtime offers the application shell: the agent event subscription it makes at
// mount, the stop behind Esc, the title the sidebar's menu asks for, and the helper model's JSON
// prompts of the project parts. Registered once, before the shell mounts; the answer takes the
// services back. The runtime itself is a chunk of its own (runtimeChunk), which nothing of the
// window's first frame needs: it loads right after that frame, or as soon as something calls into
// it (a stop, a title, a helper prompt; the thread view loads it with itself). The subscription
// is made at mount all the same: events that come before the runtime has loaded (a Superbuild run
// started at once) wait for it, in order.

import { subscribe, type Release } from "../shell/native/events";
import type { AgentLine } from "./run/intake";
import type { AgentExit } from "./run/runEnd";
import { afterFirstFrame } from "../shell/frame/afterFirstFrame";
import { provideServices } from "../shell/slots";

export const agentRuntime = afterFirstFrame(() => import("./runtimeChunk"));

type Held = { kind: "line"; payload: AgentLine } | { kind: "exit"; payload: AgentExit };

/** Takes the agent events from now on, handing them to the runtime once it has loaded. */
async function listenAgentEvents(): Promise<Release> {
  const held: Held[] = [];
  let runtime: typeof import("./runtimeChunk") | undefined;
  const take = (event: Held) => {
    if (!runtime) held.push(event);
    else if (event.kind === "line") runtime.receiveLine(event.payload);
    else runtime.receiveExit(event.payload);
  };
  const subscriptions = [
    subscribe("agent://line", (event) => take({ kind: "line", payload: event.payload })),
    subscribe("agent://exit", (event) => take({ kind: "exit", payload: event.payload })),
  ];
  let released = false;
  let stopReview: (() => void) | undefined;
  void agentRuntime.ready.then((chunk) => {
    if (released) return;
    runtime = chunk;
    for (const event of held.splice(0)) take(event);
    stopReview = chunk.watchAutoReview();
  });
  await Promise.all(subscriptions);
  return () => {
    if (released) return;
    released = true;
    stopReview?.();
    for (const subscription of subscriptions) void subscription.then((release) => release()).catch(() => undefined);
  };
}

export function provideRuntimeServices(): () => void {
  return provideServices({
    listenAgentEvents,
    stopThread: (threadId) => void agentRuntime.now().then((chunk) => chunk.stopThread(threadId)),
    // The sidebar's "Generate title" is the user asking.
    generateTitle: async (threadId) => (await agentRuntime.now()).generateTitle(threadId, true),
    runLightweightPrompt: async (instruction, data) => (await agentRuntime.now()).runLightweightPrompt(instruction, data),
  });
}
