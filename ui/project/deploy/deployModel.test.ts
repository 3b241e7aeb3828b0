// The planner's model helpers over the faked wire: what they send, and every kind of answer
// that must leave the plan as it was.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { startWorld, stopWorld, type World } from "../../agents/run/runtimeCases";
import type { DeployPlan, DeployStage } from "./deployPlan";
import { checkOrderWithModel, MODEL_TEXTS, ORDER_INSTRUCTION, suggestMissingSteps, SUGGEST_INSTRUCTION } from "./deployModel";
import { provideRuntimeServices } from "../../agents/services";

// The helper model is the agent area's, registered as the entry registers it.
provideRuntimeServices();

let world: World;
beforeEach(() => {
  world = startWorld({}, false);
});
afterEach(() => stopWorld(world));

const answer = (text: unknown) => {
  world.bridge.handlers.agent_oneshot = () => (typeof text === "string" ? text : JSON.stringify(text));
};
const sent = () => {
  const call = world.bridge.callsOf("agent_oneshot")[0].args as { prompt: string; input: string };
  return { prompt: call.prompt, data: JSON.parse(call.input) as unknown };
};
const stage = (path: string, extra: Partial<DeployStage> = {}): DeployStage => ({ path, command: `deploy ${path}`, source: "test", needs: {}, enabled: true, ...extra });
const plan = (stages: DeployStage[], extra: Partial<DeployPlan> = {}): DeployPlan => ({ stages, warnings: [], unresolved: [], clues: [], ...extra });

describe("checkOrderWithModel", () => {
  const base = () =>
    plan([stage("web", { needs: { api: "package.json · api" }, platform: "Vercel" }), stage("docs", { enabled: false }), stage("api"), stage("db", { optional: true, enabled: false })]);

  it("sends the selected steps and puts them in the model's order in their own places", async () => {
    const start = base();
    start.stages = [start.stages[2], start.stages[1], start.stages[0], start.stages[3]];
    answer({ order: ["api", "web"], note: "API first, it serves the site." });
    const result = await checkOrderWithModel(start);
    expect(sent().prompt.startsWith(ORDER_INSTRUCTION)).toBe(true);
    expect(sent().data).toEqual([
      { path: "api", source: "test", requires: [] },
      { path: "web", platform: "Vercel", source: "test", requires: ["api"] },
    ]);
    expect(result.stages.map((entry) => entry.path)).toEqual(["api", "docs", "web", "db"]);
    expect(result.note).toBe("API first, it serves the site.");
  });

  it.each<[string, unknown, string]>([
    ["a missing path", { order: ["api"] }, MODEL_TEXTS.incomplete],
    ["a path twice", { order: ["api", "api"] }, MODEL_TEXTS.incomplete],
    ["an invented path", { order: ["api", "web", "db"] }, MODEL_TEXTS.incomplete],
    ["a switched-off step", { order: ["api", "docs"] }, MODEL_TEXTS.incomplete],
    ["a list instead of an object", ["api", "web"], MODEL_TEXTS.incomplete],
    ["an order against a dependency", { order: ["web", "api"] }, MODEL_TEXTS.conflict],
    ["no JSON", "I would deploy the API first.", "The agent didn’t return valid JSON. Try again or choose another model."],
  ])("refuses %s", async (_name, reply, text) => {
    answer(reply);
    await expect(checkOrderWithModel(base())).rejects.toThrow(text);
  });

  it("a long note is cut to 240 characters; none reads Order checked.", async () => {
    const start = plan([stage("api"), stage("web")]);
    answer({ order: ["web", "api"], note: "n".repeat(300) });
    expect((await checkOrderWithModel(start)).note).toBe("n".repeat(240));
    answer({ order: ["api", "web"], note: 5 });
    expect((await checkOrderWithModel(start)).note).toBe(MODEL_TEXTS.checked);
  });
});

describe("suggestMissingSteps", () => {
  const base = () =>
    plan([stage("api"), stage("web", { needs: {} })], {
      unresolved: ["worker", "jobs", "docs"],
      clues: [
        { path: "api", files: ["package.json"], tasks: ["deploy"], manager: "pnpm", requires: [] },
        { path: "web", files: ["package.json"], tasks: [], manager: "pnpm", requires: ["worker"] },
        { path: "worker", files: ["wrangler.toml"], tasks: ["ship"], manager: "pnpm", requires: ["api"] },
        { path: "jobs", files: ["pyproject.toml"], tasks: [], manager: "npm", requires: [] },
        { path: "docs", files: [], tasks: [], manager: "npm", requires: [] },
      ],
    });

  it("adds the usable suggestions unchecked, with their needs, and takes them out of the unresolved list", async () => {
    answer([
      { path: "worker", command: "  pnpm run ship  ", after: ["api", "nowhere"], reason: "wrangler.toml names the worker" },
      { path: "worker", command: "second for the same folder" },
      { path: "api", command: "already a step" },
      { path: "elsewhere", command: "not sent" },
      { path: "jobs", command: "echo \u001b[2J" },
      { path: "jobs", command: "```rm -rf /```" },
      { path: "jobs", command: "x".repeat(4001) },
      { path: "docs", command: "echo \u202e" },
      "not an object",
    ]);
    const result = await suggestMissingSteps(base());
    expect(sent().prompt.startsWith(SUGGEST_INSTRUCTION)).toBe(true);
    expect(sent().data).toEqual({ unresolved: base().clues.slice(2), existing: ["api", "web"] });
    const worker = result.stages.find((entry) => entry.path === "worker");
    expect(worker).toEqual({
      path: "worker",
      command: "pnpm run ship",
      source: "AI suggestion",
      optional: true,
      enabled: false,
      details: "wrangler.toml names the worker",
      needs: { api: "Local dependency" },
    });
    // web's clue requires the worker: it waits for it once the suggestion is switched on.
    expect(result.stages.find((entry) => entry.path === "web")?.needs).toEqual({ worker: "Local dependency" });
    expect(result.stages.map((entry) => entry.path)).toEqual(["api", "worker", "web"]);
    expect(result.unresolved).toEqual(["jobs", "docs"]);
  });

  it.each<[string, unknown, string]>([
    ["an object", { path: "worker", command: "x" }, MODEL_TEXTS.notAList],
    ["nothing usable", [{ path: "jobs", command: "" }], MODEL_TEXTS.nothingFound],
    ["an empty list", [], MODEL_TEXTS.nothingFound],
  ])("refuses %s", async (_name, reply, text) => {
    answer(reply);
    await expect(suggestMissingSteps(base())).rejects.toThrow(text);
  });

  it("without clues it asks nothing", async () => {
    await expect(suggestMissingSteps(plan([stage("api")]))).rejects.toThrow(MODEL_TEXTS.noClues);
    expect(world.bridge.callsOf("agent_oneshot")).toEqual([]);
  });
});
