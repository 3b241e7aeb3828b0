// The Agents section's model rules as settings patches: choosing a default model or effort,
// adding and removing custom model ids.

import { defaultSettings } from "../shell/workspace/defaults";
import { adjustEffort, modelKey, modelList, providerSetting, settingKey, type ModelContext } from "../shell/providers";
import type { ProviderId, Settings } from "../shell/workspace/records";

/** A custom model id may be added: not listed, no leading "-", no blank or control character. */
export function customModelAllowed(context: ModelContext, provider: ProviderId, text: string): boolean {
  const id = text.trim();
  if (id === "" || id.startsWith("-") || /[\s\u0000-\u001f\u007f-\u009f]/.test(id)) return false;
  return !modelList(context, provider).some((model) => model.id === id);
}

/** Remembers the current model's effort, then selects `model` with its remembered effort. */
export function chooseModel(context: ModelContext, provider: ProviderId, model: string): Partial<Settings> {
  const settings = context.settings;
  const current = providerSetting(settings, provider, "Model");
  const efforts = { ...settings.modelEfforts, [modelKey(provider, current)]: providerSetting(settings, provider, "Effort") };
  const effort = adjustEffort(context, provider, model, efforts[modelKey(provider, model)] ?? "");
  return { modelEfforts: efforts, [settingKey(provider, "Model")]: model, [settingKey(provider, "Effort")]: effort };
}

export function chooseEffort(settings: Settings, provider: ProviderId, effort: string): Partial<Settings> {
  const model = providerSetting(settings, provider, "Model");
  return { [settingKey(provider, "Effort")]: effort, modelEfforts: { ...settings.modelEfforts, [modelKey(provider, model)]: effort } };
}

export function addCustomModel(settings: Settings, provider: ProviderId, text: string): Partial<Settings> {
  const id = text.trim();
  const list = settings.customModels[provider] ?? [];
  return {
    customModels: { ...settings.customModels, [provider]: [...list, id] },
    [settingKey(provider, "Model")]: id,
    [settingKey(provider, "Effort")]: "",
  };
}

export function removeCustomModel(settings: Settings, provider: ProviderId, id: string): Partial<Settings> {
  const patch: Partial<Settings> = {
    customModels: { ...settings.customModels, [provider]: (settings.customModels[provider] ?? []).filter((entry) => entry !== id) },
    favoriteModels: settings.favoriteModels.filter((key) => key !== modelKey(provider, id)),
  };
  if (providerSetting(settings, provider, "Model") === id) {
    const defaults = defaultSettings();
    Object.assign(patch, {
      [settingKey(provider, "Model")]: providerSetting(defaults, provider, "Model"),
      [settingKey(provider, "Effort")]: providerSetting(defaults, provider, "Effort"),
    });
  }
  return patch;
}
