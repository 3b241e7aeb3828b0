// The fixed tables of agents, access levels and efforts, and the model rules built on them: a
// provider's model list, its default model and effort, adjusting an effort to a model, and the
// model key under which efforts and favourites are remembered.

import type { AccessLevel, ModelOption, ProviderId, Settings } from "./workspace/records";

export interface ProviderInfo {
  id: ProviderId;
  label: string;
  short: string;
  /** The executable looked up on the search path when the settings name none. */
  bin: string;
  /** Prefix of the provider's settings: `<key>Bin`, `<key>Model`, `<key>Effort`. */
  key: "claude" | "codex" | "agy";
}

export const PROVIDERS: readonly ProviderInfo[] = [
  { id: "claude", label: "Claude Code", short: "Claude", bin: "claude", key: "claude" },
  { id: "codex", label: "Codex", short: "Codex", bin: "codex", key: "codex" },
  { id: "antigravity", label: "Antigravity", short: "Antigravity", bin: "agy", key: "agy" },
];

export const PROVIDER_IDS: readonly ProviderId[] = PROVIDERS.map((provider) => provider.id);

export function isProviderId(value: unknown): value is ProviderId {
  return typeof value === "string" && (PROVIDER_IDS as readonly string[]).includes(value);
}

export function providerInfo(id: ProviderId): ProviderInfo {
  return PROVIDERS.find((provider) => provider.id === id) ?? PROVIDERS[0];
}

export type ProviderSetting = "Bin" | "Model" | "Effort";

/** The settings key of a provider's executable, default model or default effort. */
export function settingKey<S extends ProviderSetting>(provider: ProviderId, which: S) {
  return `${providerInfo(provider).key}${which}` as `${ProviderInfo["key"]}${S}`;
}

export function providerSetting(settings: Settings, provider: ProviderId, which: ProviderSetting): string {
  return settings[settingKey(provider, which)];
}

export const ACCESS_LEVELS: readonly AccessLevel[] = ["plan", "edits", "auto", "full"];

export function isAccessLevel(value: unknown): value is AccessLevel {
  return typeof value === "string" && (ACCESS_LEVELS as readonly string[]).includes(value);
}

export interface AccessLabel {
  label: string;
  hint: string;
}

const ACCESS_LABELS: Record<AccessLevel, AccessLabel> = {
  plan: { label: "Plan", hint: "Read files and propose changes" },
  edits: { label: "Accept edits", hint: "Allow file edits. Some commands may be blocked." },
  auto: { label: "Auto", hint: "Let the agent review commands and edits" },
  full: { label: "Full access", hint: "Runs commands and edits files without approval" },
};

const PROVIDER_ACCESS_LABELS: Partial<Record<ProviderId, Partial<Record<AccessLevel, AccessLabel>>>> = {
  claude: {
    edits: { label: "Accept edits", hint: "Allow edits and ask before commands that need permission." },
  },
  codex: {
    plan: { label: "Read only", hint: "Read files. Block changes and requests for more access." },
    edits: { label: "Workspace", hint: "Write in this workspace. Ask before going outside it." },
    auto: { label: "Auto", hint: "Codex reviews requests for extra access" },
    full: { label: "Full access", hint: "Run outside the sandbox without approval" },
  },
};

/** Label and hint of an access level, in the provider's own words when it has them. */
export function accessLabel(level: AccessLevel, provider?: ProviderId): AccessLabel {
  return (provider && PROVIDER_ACCESS_LABELS[provider]?.[level]) || ACCESS_LABELS[level];
}

export function effortLabel(effort: string): string {
  if (effort === "") return "Default";
  if (effort === "xhigh") return "Extra high";
  return effort.charAt(0).toUpperCase() + effort.slice(1);
}

/** The key under which a model's effort and favourite status are remembered. */
export function modelKey(provider: ProviderId, model: string): string {
  return `${provider}:${model}`;
}

const CLAUDE_EFFORTS = ["low", "medium", "high", "xhigh", "max"];
const CUSTOM_EFFORTS: Record<ProviderId, string[]> = {
  claude: CLAUDE_EFFORTS,
  codex: ["low", "medium", "high", "xhigh"],
  antigravity: [],
};

const CLAUDE_FAMILIES: [string, string][] = [
  ["fable", "Fable"],
  ["opus", "Opus"],
  ["sonnet", "Sonnet"],
  ["haiku", "Haiku"],
];

/** What the model rules read of the workspace store. */
export interface ModelContext {
  settings: Settings;
  claudeModels: ModelOption[];
  codexModels: ModelOption[];
  agyModels: ModelOption[];
}

function toolModels(context: ModelContext, provider: ProviderId): ModelOption[] {
  if (provider === "codex") return context.codexModels;
  if (provider === "antigravity") return context.agyModels;
  if (context.claudeModels.length > 0) return context.claudeModels;
  return CLAUDE_FAMILIES.map(([id, label]) => ({ id, label, family: label, efforts: [...CLAUDE_EFFORTS] }));
}

/** The provider's model menu: the tool's models, then custom ones; never empty. */
export function modelList(context: ModelContext, provider: ProviderId): ModelOption[] {
  const list = [...toolModels(context, provider)];
  const extra = [...(context.settings.customModels[provider] ?? []), providerSetting(context.settings, provider, "Model")];
  for (const id of extra) {
    if (typeof id !== "string" || id === "" || list.some((model) => model.id === id)) continue;
    list.push({ id, label: id, family: "Custom", efforts: [...CUSTOM_EFFORTS[provider]] });
  }
  if (list.length === 0) return [{ id: "", label: "CLI default", efforts: [] }];
  return list;
}

export function findModel(context: ModelContext, provider: ProviderId, model: string): ModelOption | undefined {
  return modelList(context, provider).find((entry) => entry.id === model);
}

export function defaultModel(context: ModelContext, provider: ProviderId): string {
  const setting = providerSetting(context.settings, provider, "Model");
  if (setting !== "") return setting;
  const list = modelList(context, provider);
  return (list.find((model) => model.default) ?? list[0]).id;
}

/** An effort the model supports, else the CLI default (Antigravity: "high" or its last effort). */
export function adjustEffort(context: ModelContext, provider: ProviderId, model: string, effort: string): string {
  const entry = findModel(context, provider, model);
  if (!entry) return effort === "persistent" ? "" : effort;
  if (entry.efforts.includes(effort)) return effort;
  if (provider === "antigravity" && entry.efforts.length > 0) {
    return entry.efforts.includes("high") ? "high" : entry.efforts[entry.efforts.length - 1];
  }
  return "";
}

/** The effort a provider starts a model with: the remembered one, else the provider's setting. */
export function defaultEffort(context: ModelContext, provider: ProviderId, model?: string): string {
  const chosen = model ?? defaultModel(context, provider);
  const remembered = context.settings.modelEfforts?.[modelKey(provider, chosen)];
  return adjustEffort(context, provider, chosen, remembered ?? providerSetting(context.settings, provider, "Effort"));
}
