// The planner's two questions to the lightweight model: check the order of the selected steps,
// and suggest deploy commands for folders without one. Answers are data: anything that does not
// fit the plan is refused with a text and the plan stays as it was.

import { runLightweightPrompt } from "../helper";
import { detectPlatform } from "../../shell/superbuild/superbuild";
import { activeNeeds, checkDeployPlan, orderStages, type DeployPlan, type DeployStage } from "./deployPlan";

export const MODEL_TEXTS = {
  incomplete: "The model didn’t return all selected projects. Kept your order.",
  conflict: "The proposed order conflicts with a dependency. Kept your order.",
  checked: "Order checked.",
  noClues: "No additional project metadata available.",
  notAList: "Expected a list of proposed deployment commands.",
  nothingFound: "No further deploy targets found. Add a command manually if needed.",
  suggested: "Suggested steps start unchecked. Review each command before including it.",
} as const;

export const ORDER_INSTRUCTION =
  'Review a deployment order. Return {"order":["exact relative path",...],"note":"one short sentence explaining the order or uncertainty"}. Include every supplied target once. Respect all prerequisite paths. When no explicit edge exists, prefer infrastructure and APIs before workers and clients. Do not invent dependencies.';

export const SUGGEST_INSTRUCTION =
  'Find missing deployment commands. Return a JSON array of {"path":"exact path","command":"local Bash command","after":["existing path"],"reason":"short evidence"}. Only include unresolved projects with clear deploy targets from config files or script names. Use the existing manager and tasks when possible. Do not guess platforms, accounts or secret values. Do not deploy training jobs, support packages or documentation without specific release evidence. Return [] when uncertain.';

const NOTE_LIMIT = 240;
const COMMAND_LIMIT = 4_000;
const CLUE_LIMIT = 48;
// Controls but tab and line feed, DEL, and bidirectional controls.
const UNSAFE_COMMAND = /[\u0000-\u0008\u000b-\u001f\u007f\u202a-\u202e\u2066-\u2069]/;

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);

/** The stages in the order the model proposes, with its note; throws when the answer does not fit. */
export async function checkOrderWithModel(plan: DeployPlan): Promise<{ stages: DeployStage[]; note: string }> {
  const enabled = plan.stages.filter((stage) => stage.enabled);
  const targets = enabled.map((stage) => ({
    path: stage.path,
    platform: stage.platform,
    source: stage.source,
    requires: Object.keys(activeNeeds(stage, plan.stages)),
  }));
  const answer = await runLightweightPrompt(ORDER_INSTRUCTION, targets);
  const order = isObject(answer) ? answer.order : undefined;
  const paths = enabled.map((stage) => stage.path);
  if (!Array.isArray(order) || order.length !== paths.length || new Set(order).size !== order.length || !order.every((path) => typeof path === "string" && paths.includes(path))) {
    throw new Error(MODEL_TEXTS.incomplete);
  }
  const queue = order.map((path) => enabled.find((stage) => stage.path === path) as DeployStage);
  const stages = plan.stages.map((stage) => (stage.enabled ? (queue.shift() as DeployStage) : stage));
  if (checkDeployPlan(stages)) throw new Error(MODEL_TEXTS.conflict);
  const note = isObject(answer) && typeof answer.note === "string" && answer.note.trim() !== "" ? answer.note.trim().slice(0, NOTE_LIMIT) : MODEL_TEXTS.checked;
  return { stages, note };
}

function usableCommand(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const command = value.trim();
  if (command === "" || command.length > COMMAND_LIMIT || command.includes("```") || UNSAFE_COMMAND.test(command)) return undefined;
  return command;
}

/** The plan with the model's suggested steps added, unchecked; throws when nothing fits. */
export async function suggestMissingSteps(plan: DeployPlan): Promise<DeployPlan> {
  const clues = plan.clues.filter((clue) => plan.unresolved.includes(clue.path)).slice(0, CLUE_LIMIT);
  if (clues.length === 0) throw new Error(MODEL_TEXTS.noClues);
  const existing = plan.stages.map((stage) => stage.path);
  const answer = await runLightweightPrompt(SUGGEST_INSTRUCTION, { unresolved: clues, existing });
  if (!Array.isArray(answer)) throw new Error(MODEL_TEXTS.notAList);

  const sent = new Set(clues.map((clue) => clue.path));
  const taken: DeployStage[] = [];
  const isStage = (path: string) => existing.includes(path) || taken.some((stage) => stage.path === path);
  for (const item of answer) {
    if (!isObject(item) || typeof item.path !== "string" || !sent.has(item.path) || isStage(item.path)) continue;
    const command = usableCommand(item.command);
    if (command === undefined) continue;
    const platform = detectPlatform(command);
    const reason = typeof item.reason === "string" ? item.reason.slice(0, NOTE_LIMIT) : undefined;
    taken.push({
      path: item.path,
      command,
      source: "AI suggestion",
      optional: true,
      enabled: false,
      ...(platform ? { platform } : {}),
      ...(reason ? { details: reason } : {}),
      needs: {},
    });
    const after = Array.isArray(item.after) ? item.after.filter((path): path is string => typeof path === "string") : [];
    const stage = taken[taken.length - 1];
    for (const path of after) if (path !== stage.path && existing.includes(path) && !Object.hasOwn(stage.needs, path)) stage.needs[path] = "AI suggestion";
  }
  if (taken.length === 0) throw new Error(MODEL_TEXTS.nothingFound);

  const all = [...plan.stages.map((stage) => ({ ...stage, needs: { ...stage.needs } })), ...taken];
  const paths = new Set(all.map((stage) => stage.path));
  for (const stage of taken) {
    const requires = plan.clues.find((clue) => clue.path === stage.path)?.requires ?? [];
    const needs: Record<string, string> = {};
    for (const path of requires) if (path !== stage.path && paths.has(path)) needs[path] = "Local dependency";
    stage.needs = { ...needs, ...Object.fromEntries(Object.entries(stage.needs).filter(([path]) => !Object.hasOwn(needs, path))) };
  }
  const added = new Set(taken.map((stage) => stage.path));
  for (const stage of all) {
    if (added.has(stage.path)) continue;
    const requires = plan.clues.find((clue) => clue.path === stage.path)?.requires ?? [];
    for (const path of requires) if (added.has(path) && !Object.hasOwn(stage.needs, path)) stage.needs[path] = "Local dependency";
  }
  return { ...plan, stages: orderStages(all), unresolved: plan.unresolved.filter((path) => !added.has(path)) };
}
