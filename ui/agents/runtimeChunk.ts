// The agent runtime as the shell reaches it: one chunk, loaded right after the window's first
// frame or when one of its services is first called. Heads and workers plug into the runtime
// before anything of it runs.

import { installTeamHooks } from "./team/hooks";
import { teamHooks } from "./run/team";

installTeamHooks();

export { generateTitle, runLightweightPrompt } from "./helper/helper";
export { receiveExit, receiveLine } from "./run/intake";
export { queueOrSend, stopThread } from "./run/runtime";

/** The automatic review of idle threads' inboxes, for as long as the agent events are taken. */
export const watchAutoReview = (): (() => void) => teamHooks().watchAutoReview();
