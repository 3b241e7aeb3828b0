import { describe, expect, it } from "vitest";
import { defaultSettings } from "./workspace/defaults";
import { lightweightModel } from "./lightweightModel";
import { accessLabel, adjustEffort, defaultEffort, defaultModel, effortLabel, modelKey, modelList, type ModelContext } from "./providers";
import type { ModelOption, Settings } from "./workspace/records";

function context(settings: Partial<Settings> = {}, models: Partial<Omit<ModelContext, "settings">> = {}): ModelContext {
  return { settings: { ...defaultSettings(), ...settings }, claudeModels: [], codexModels: [], agyModels: [], ...models };
}

const codex: ModelOption[] = [
  { id: "gpt-5", label: "GPT-5", efforts: ["low", "medium", "high"] },
  { id: "gpt-5-codex", label: "GPT-5 Codex", efforts: ["medium", "high"], default: true },
];
const agy: ModelOption[] = [
  { id: "gemini-3-pro", label: "Gemini 3 Pro", efforts: ["low", "high"], variants: { low: "gemini-3-pro-low", high: "gemini-3-pro-high" } },
  { id: "gemini-3-flash", label: "Gemini 3 Flash", efforts: ["low", "medium"], variants: { low: "gemini-3-flash-low", medium: "gemini-3-flash-medium" } },
];

describe("model lists", () => {
  it("offers Claude's built-in families when the tool reported none, then custom models", () => {
    const list = modelList(context({ claudeModel: "claude-x", customModels: { claude: ["mine", "opus"] } }), "claude");
    expect(list.map((model) => [model.id, model.family])).toEqual([
      ["fable", "Fable"],
      ["opus", "Opus"],
      ["sonnet", "Sonnet"],
      ["haiku", "Haiku"],
      ["mine", "Custom"],
      ["claude-x", "Custom"],
    ]);
    expect(list[4]).toEqual({ id: "mine", label: "mine", family: "Custom", efforts: ["low", "medium", "high", "xhigh", "max"] });
  });

  it.each<[string, ModelContext, "claude" | "codex" | "antigravity", string[]]>([
    ["custom Codex models", context({ customModels: { codex: ["c1"] } }), "codex", ["low", "medium", "high", "xhigh"]],
    ["custom Antigravity models", context({ agyModel: "a1" }), "antigravity", []],
  ])("gives %s their provider's efforts", (_case, ctx, provider, efforts) => {
    expect(modelList(ctx, provider).at(-1)?.efforts).toEqual(efforts);
  });

  it("falls back to one CLI default entry", () => {
    expect(modelList(context(), "codex")).toEqual([{ id: "", label: "CLI default", efforts: [] }]);
  });

  it.each<[string, ModelContext, "claude" | "codex" | "antigravity", string]>([
    ["the setting", context({ codexModel: "gpt-5" }, { codexModels: codex }), "codex", "gpt-5"],
    ["the model marked default", context({}, { codexModels: codex }), "codex", "gpt-5-codex"],
    ["the first model", context({}, { agyModels: agy }), "antigravity", "gemini-3-pro"],
    ["nothing listed", context(), "codex", ""],
    ["Claude's setting default", context(), "claude", "opus"],
  ])("default model from %s", (_case, ctx, provider, model) => {
    expect(defaultModel(ctx, provider)).toBe(model);
  });
});

describe("adjusting an effort to a model", () => {
  const ctx = context({}, { codexModels: codex, agyModels: agy });
  it.each<[string, "claude" | "codex" | "antigravity", string, string, string]>([
    ["a listed effort stays", "codex", "gpt-5", "low", "low"],
    ["an unlisted effort becomes the default", "codex", "gpt-5-codex", "low", ""],
    ["Antigravity takes high when listed", "antigravity", "gemini-3-pro", "medium", "high"],
    ["Antigravity takes its last effort otherwise", "antigravity", "gemini-3-flash", "", "medium"],
    ["an unknown model keeps the effort", "codex", "other", "xhigh", "xhigh"],
    ["an unknown model drops persistent", "codex", "other", "persistent", ""],
  ])("%s", (_case, provider, model, effort, expected) => {
    expect(adjustEffort(ctx, provider, model, effort)).toBe(expected);
  });

  it("starts a model with its remembered effort, else the provider's setting", () => {
    expect(defaultEffort(context({ codexEffort: "high" }, { codexModels: codex }), "codex", "gpt-5")).toBe("high");
    expect(defaultEffort(context({ codexEffort: "high", modelEfforts: { [modelKey("codex", "gpt-5")]: "low" } }, { codexModels: codex }), "codex", "gpt-5")).toBe("low");
    // The "CLI default" entry lists no efforts, so the tool picks its own.
    expect(defaultEffort(context(), "antigravity")).toBe("");
  });
});

describe("labels", () => {
  it.each<[string, string]>([
    ["", "Default"],
    ["xhigh", "Extra high"],
    ["medium", "Medium"],
    ["persistent", "Persistent"],
  ])("effort %j reads %j", (effort, label) => {
    expect(effortLabel(effort)).toBe(label);
  });

  it("speaks each provider's words for access levels", () => {
    expect(accessLabel("edits")).toEqual({ label: "Accept edits", hint: "Allow file edits. Some commands may be blocked." });
    expect(accessLabel("edits", "claude").hint).toBe("Allow edits and ask before commands that need permission.");
    expect(accessLabel("plan", "codex").label).toBe("Read only");
    expect(accessLabel("auto", "antigravity").label).toBe("Auto");
  });
});

describe("the lightweight model", () => {
  const tools = [
    { name: "claude" as const, path: "/bin/claude", version: "2", promptSuggestions: false },
    { name: "codex" as const, path: null, version: null, promptSuggestions: false },
    { name: "agy" as const, path: "/bin/agy", version: "1", promptSuggestions: false },
  ];
  it.each<[string, "claude" | "codex" | "antigravity", ModelOption[], ModelOption[], typeof tools, string | undefined]>([
    ["haiku for Claude", "claude", [], [], [], "haiku"],
    ["a mini Codex model", "codex", [{ id: "gpt-5-mini", label: "", efforts: [] }, ...codex], [], [], "gpt-5-mini"],
    ["no small Codex model", "codex", codex, [], [], undefined],
    ["a Codex tool that was not found", "codex", [{ id: "gpt-5-nano", label: "", efforts: [] }], [], tools, undefined],
    ["the low variant of a flash model", "antigravity", [], agy, tools, "gemini-3-flash-low"],
  ])("%s", (_case, provider, codexModels, agyModels, probes, model) => {
    const ctx = { ...context({}, { codexModels, agyModels }), tools: probes };
    expect(lightweightModel(ctx, provider)?.model).toBe(model);
  });
});
