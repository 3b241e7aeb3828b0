// The deployment planner's view rules without React: its texts, the key of what a scan read,
// the user's edits of a plan (moving, editing and adding steps), the numbers the steps show and
// when the order is only a suggestion.

import { activeNeeds, type DeployPlan, type DeployStage } from "./deployPlan";
import type { Superbuild } from "../../shell/workspace/records";

export const PLANNER_TEXTS = {
  reading: "Reading deployment files…",
  noCommand: "No deploy command found. Add one below or draft a script in the editor.",
  noEdges: "No explicit dependencies found. This order is a suggestion.",
  suggestHint: "Send folder paths, config names, task names and project dependencies to the selected model",
  checkHint: "Share target paths, platforms, manifest labels and dependency names to check the order",
} as const;

/** What the planner keeps while the editor reviews its script, to come back to. */
export interface PlanHandOver {
  plan: DeployPlan;
  key: string;
}

// What a scan depends on: a plan made for other inputs is stale.
export function inputsKey(root: string, folders: string[], saved: Superbuild[]): string {
  return JSON.stringify([root, folders, saved]);
}

/** The steps with the one at `index` moved `by` places. */
export function movedStage(stages: readonly DeployStage[], index: number, by: number): DeployStage[] {
  const next = stages.slice();
  const [stage] = next.splice(index, 1);
  next.splice(index + by, 0, stage);
  return next;
}

/** A command typed by hand: line ends as Bash reads them, and no detected platform or script text. */
export function editedCommand(text: string): Partial<DeployStage> {
  return { command: text.replace(/\r\n/g, "\n"), source: "Edited command", platform: undefined, details: undefined };
}

/** The plan with a manual step for a folder that had no deploy command. */
export function withManualStep(plan: DeployPlan, path: string): DeployPlan {
  const stage: DeployStage = { path, command: "", source: "Manual command", needs: {}, enabled: true };
  return { ...plan, stages: [...plan.stages, stage], unresolved: plan.unresolved.filter((entry) => entry !== path) };
}

/** Each step's number in the run: the included ones count from 1, the others show a dash. */
export function stepNumbers(stages: readonly DeployStage[]): string[] {
  let position = 0;
  return stages.map((stage) => (stage.enabled ? String(++position) : "–"));
}

/** Several included steps and none of them needs another: the order is only a suggestion. */
export function orderUnfounded(stages: readonly DeployStage[]): boolean {
  const enabled = stages.filter((stage) => stage.enabled);
  return enabled.length > 1 && enabled.every((stage) => Object.keys(activeNeeds(stage, stages)).length === 0);
}

export const stepCount = (count: number) => `${count} ${count === 1 ? "step" : "steps"}`;
