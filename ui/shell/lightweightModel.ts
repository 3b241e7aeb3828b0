// The helper's lightweight model: the small, fast model of the `helper` provider that writes
// titles, subproject suggestions and Superbuild drafts, and the choices of its chooser.

import type { ToolProbe } from "./native/nativeTypes";
import { modelList, PROVIDERS, providerInfo, type ModelContext } from "./providers";
import type { ProviderId } from "./workspace/records";

export interface LightweightModel {
  provider: ProviderId;
  model: string;
}

const CODEX_WORDS = ["luna", "mini", "spark", "nano"];
const AGY_WORDS = ["flash", "lite", "mini", "haiku", "neon"];

// Whole words of the id, so "gemini" does not count as "mini".
function hasWord(id: string, words: string[]): boolean {
  return id
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .some((part) => words.includes(part));
}

function pick(context: ModelContext, provider: ProviderId): string | undefined {
  if (provider === "claude") return "haiku";
  const models = modelList(context, provider).filter((model) => model.id !== "");
  if (provider === "codex") {
    return models.find((model) => model.id === "gpt-6-luna")?.id ?? models.find((model) => hasWord(model.id, CODEX_WORDS))?.id;
  }
  const model = models.find((entry) => hasWord(entry.id, AGY_WORDS));
  return model ? (model.variants?.low ?? model.id) : undefined;
}

/** The provider's lightweight model, when it has one and its tool was not found missing. */
export function lightweightModel(
  context: ModelContext & { tools: ToolProbe[] },
  provider: ProviderId = context.settings.helper,
): LightweightModel | undefined {
  const model = pick(context, provider);
  if (model === undefined) return undefined;
  if (context.tools.length > 0) {
    const tool = context.tools.find((probe) => probe.name === providerInfo(provider).bin);
    if (!tool?.path) return undefined;
  }
  return { provider, model };
}

export interface LightweightChoice {
  value: ProviderId;
  label: string;
  disabled: boolean;
}

/** One choice per provider: "<label> · <its lightweight model>", or "· Unavailable" and disabled. */
export function lightweightChoices(context: ModelContext & { tools: ToolProbe[] }): LightweightChoice[] {
  return PROVIDERS.map((provider) => {
    const light = lightweightModel(context, provider.id);
    return { value: provider.id, label: `${provider.label} · ${light ? light.model : "Unavailable"}`, disabled: !light };
  });
}

