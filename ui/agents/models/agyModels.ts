// Antigravity lists each effort of a model as a model of its own ("gemini-3-pro-high"). The
// menus show one entry per model with its efforts, and a run sends the id of the chosen
// effort's variant, since the tool takes no effort flag.

import type { ModelOption } from "../../shell/workspace/records";

export const AGY_EFFORTS = ["none", "low", "medium", "high", "xhigh", "max", "persistent"] as const;

const VARIANT = new RegExp(`^(.+)-(${AGY_EFFORTS.join("|")})$`);
const EFFORT_IN_PARENS = new RegExp(`\\s*\\((?:${AGY_EFFORTS.join("|")})\\)\\s*$`, "i");
const ORCHESTRATOR = /^(Orchestrator)\s*\(([^()]*)\)\s*$/;

function family(id: string): string {
  if (id.includes("orchestrator")) return "Orchestrator";
  if (id.startsWith("claude-")) return "Claude";
  if (id.startsWith("gemini-")) return "Gemini";
  if (id.startsWith("gpt-") || id.startsWith("o")) return "OpenAI";
  return "Other";
}

function cleanLabel(label: string): string {
  const plain = label.replace(EFFORT_IN_PARENS, "");
  const orchestrator = ORCHESTRATOR.exec(plain);
  return orchestrator ? `${orchestrator[1]} ${orchestrator[2].trim()}` : plain;
}

/** Groups `agy_models` pairs into one menu entry per model, in the order first listed. */
export function groupAgyModels(pairs: readonly (readonly [string, string])[]): ModelOption[] {
  const groups = new Map<string, ModelOption>();
  for (const [id, label] of pairs) {
    if (typeof id !== "string" || id === "") continue;
    const variant = VARIANT.exec(id);
    const base = variant ? variant[1] : id;
    let group = groups.get(base);
    if (!group) {
      group = { id: base, label: cleanLabel(typeof label === "string" && label !== "" ? label : base), family: family(base), efforts: [], variants: { "": base } };
      groups.set(base, group);
    }
    if (variant) {
      const effort = variant[2];
      if (!group.efforts.includes(effort)) group.efforts.push(effort);
      group.variants![effort] = id;
    }
  }
  const order = (effort: string) => AGY_EFFORTS.indexOf(effort as (typeof AGY_EFFORTS)[number]);
  for (const group of groups.values()) group.efforts.sort((a, b) => order(a) - order(b));
  return [...groups.values()];
}

/**
 * The model id an Antigravity run sends: the variant of the wanted effort when the model lists
 * it, else of "high", else of its last effort; the plain id for a model without efforts. A
 * model that is not listed goes out as it is.
 */
export function antigravityVariant(models: readonly ModelOption[], model: string, effort: string): string {
  const group = models.find((entry) => entry.id === model);
  if (!group) return model;
  if (group.efforts.length === 0) return group.variants?.[""] ?? group.id;
  const chosen = group.efforts.includes(effort) ? effort : group.efforts.includes("high") ? "high" : group.efforts[group.efforts.length - 1];
  return group.variants?.[chosen] ?? group.id;
}
