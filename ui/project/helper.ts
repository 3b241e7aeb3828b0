// The helper model's one-shot prompts whose answer must be JSON (the deployment planner's order
// and suggestions, Superbuild drafts, subproject suggestions): the agent area's, through the
// shell's services.

import { service } from "../shell/slots";

export function runLightweightPrompt(instruction: string, data: unknown): Promise<unknown> {
  const run = service("runLightweightPrompt");
  return run ? run(instruction, data) : Promise.reject(new Error("The helper model is not available."));
}
