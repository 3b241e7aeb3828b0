// The planner's edits of a plan and what its steps show, as tables.

import { describe, expect, it } from "vitest";
import type { DeployPlan, DeployStage } from "./deployPlan";
import { editedCommand, movedStage, orderUnfounded, stepNumbers, withManualStep } from "./planner";

const stage = (path: string, extra: Partial<DeployStage> = {}): DeployStage => ({ path, command: `deploy ${path}`, source: "test", needs: {}, enabled: true, ...extra });
const paths = (stages: DeployStage[]) => stages.map((entry) => entry.path);

describe("editing a plan", () => {
  it.each([
    [0, 1, ["b", "a", "c"]],
    [2, -1, ["a", "c", "b"]],
    [1, 1, ["a", "c", "b"]],
  ])("moves step %i by %i", (index, by, order) => {
    const stages = [stage("a"), stage("b"), stage("c")];
    expect(paths(movedStage(stages, index, by))).toEqual(order);
    expect(paths(stages)).toEqual(["a", "b", "c"]);
  });

  it("takes a typed command as Bash reads it and forgets what was detected", () => {
    const detected = stage("web", { platform: "Cloudflare", details: "wrangler deploy", optional: true });
    expect({ ...detected, ...editedCommand("npm run build\r\nnpx wrangler deploy\r\n") }).toEqual({
      path: "web",
      command: "npm run build\nnpx wrangler deploy\n",
      source: "Edited command",
      platform: undefined,
      details: undefined,
      needs: {},
      enabled: true,
      optional: true,
    });
  });

  it("adds a manual step for a folder without a deploy command", () => {
    const plan: DeployPlan = { stages: [stage("api")], warnings: [], unresolved: ["docs", "web"], clues: [] };
    const next = withManualStep(plan, "web");
    expect(next.stages.at(-1)).toEqual({ path: "web", command: "", source: "Manual command", needs: {}, enabled: true });
    expect(next.unresolved).toEqual(["docs"]);
    expect(plan.unresolved).toEqual(["docs", "web"]);
  });
});

describe("what the steps show", () => {
  it("numbers the included steps only", () => {
    expect(stepNumbers([stage("a"), stage("b", { enabled: false }), stage("c"), stage("d", { enabled: false })])).toEqual(["1", "–", "2", "–"]);
  });

  it.each([
    ["one step", [stage("a")], false],
    ["two steps without needs", [stage("a"), stage("b")], true],
    ["a need between them", [stage("a"), stage("b", { needs: { a: "uses its API" } })], false],
    ["a need on a switched-off optional step", [stage("a", { optional: true, enabled: false }), stage("b"), stage("c", { needs: { a: "seeds it" } })], true],
    ["one included step beside an excluded one", [stage("a"), stage("b", { enabled: false })], false],
  ])("the order is only a suggestion with %s: %s", (_, stages, unfounded) => {
    expect(orderUnfounded(stages)).toBe(unfounded);
  });
});
