// What the agent runtime offers the application shell: the agent event subscription it makes at
// mount, the stop behind Esc, the title the sidebar's menu asks for, and the helper model's JSON
// prompts of the project parts. Registered once, before
// the shell mounts; the answer takes the services back.

import { provideServices } from "../shell/slots";
import { generateTitle } from "./helper/helper";
import { listenAgentEvents } from "./run/intake";
import { stopThread } from "./run/runtime";

export function provideRuntimeServices(): () => void {
  return provideServices({
    listenAgentEvents: async () => listenAgentEvents(),
    stopThread: (threadId) => void stopThread(threadId),
    // The sidebar's "Generate title" is the user asking.
    generateTitle: (threadId) => generateTitle(threadId, true),
    runLightweightPrompt: (instruction, data) => import("./helper/helper").then((helper) => helper.runLightweightPrompt(instruction, data)),
  });
}
