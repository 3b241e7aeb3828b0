// Account limits and model lists in the store: merging a report into a provider's windows, and
// the refreshes of Codex (`codex_info`) and Antigravity (`agy_models`, `agy_usage`) behind the
// tool check, window focus, the usage view and every finished Antigravity turn.

import { errorText } from "../../shell/native/ipc";
import { native } from "../../shell/native/native";
import type { CodexInfo } from "../../shell/native/nativeTypes";
import { adjustEffort, modelKey, providerInfo, providerSetting } from "../../shell/providers";
import type { ModelOption, ProviderId, ProviderUsage, Thread } from "../../shell/workspace/records";
import { getWorkspace, setWorkspace, type WorkspaceState } from "../../shell/workspace/store";
import { groupAgyModels } from "./agyModels";
import { mergeWindows, readAgyLimits, readCodexLimits } from "./limits";
import { currentRun } from "../run/runTable";
import type { UsageWindow } from "../../shell/workspace/turnRecords";

export const NO_LIMITS = "No account limits reported";
/** Limits older than this are read again when the window gains focus. */
export const STALE_AFTER_MS = 5 * 60_000;

/** The store's usage with a report merged into one provider's windows. */
export function mergeUsage(
  usage: Partial<Record<ProviderId, ProviderUsage>>,
  provider: ProviderId,
  windows: readonly UsageWindow[],
  now: number,
  partial: boolean,
): Partial<Record<ProviderId, ProviderUsage>> {
  const old = usage[provider];
  return { ...usage, [provider]: { windows: mergeWindows(old?.windows ?? [], windows, now, partial, old?.updatedAt), updatedAt: now } };
}

function without<T extends object>(record: T, key: string): T {
  if (!(key in record)) return record;
  const copy = { ...record } as Record<string, unknown>;
  delete copy[key];
  return copy as T;
}

/** Codex's listed models as the menus show them: those with an id, labelled by it at least. */
export function codexModelOptions(info: Pick<CodexInfo, "models">): ModelOption[] {
  const models: ModelOption[] = [];
  for (const model of info.models ?? []) {
    if (typeof model?.id !== "string" || model.id === "") continue;
    const option: ModelOption = {
      id: model.id,
      label: typeof model.label === "string" && model.label !== "" ? model.label : model.id,
      efforts: Array.isArray(model.efforts) ? model.efforts.filter((effort): effort is string => typeof effort === "string") : [],
    };
    if (model.default === true) option.default = true;
    if (typeof model.defaultEffort === "string") option.defaultEffort = model.defaultEffort;
    models.push(option);
  }
  return models;
}

type Refreshed = "codex" | "antigravity";
const generations: Record<Refreshed, number> = { codex: 0, antigravity: 0 };
const MODEL_KEY: Record<Refreshed, "codexModels" | "agyModels"> = { codex: "codexModels", antigravity: "agyModels" };

function toolMissing(state: WorkspaceState, provider: ProviderId): boolean {
  const bin = providerInfo(provider).bin;
  return state.tools.length > 0 && !state.tools.some((tool) => tool.name === bin && !!tool.path);
}

/** Threads of the provider without a model take the new list's default, when idle. */
function withDefaultModels(state: WorkspaceState, provider: ProviderId, models: ModelOption[]): Thread[] | undefined {
  if (models.length === 0) return undefined;
  const context = { ...state, [MODEL_KEY[provider as Refreshed]]: models };
  const model = (models.find((entry) => entry.default) ?? models[0]).id;
  let changed = false;
  const threads = state.threads.map((thread) => {
    if (thread.provider !== provider || thread.model !== "" || thread.status === "running" || currentRun(thread.id)) return thread;
    const project = state.projects.find((entry) => entry.id === thread.projectId);
    const wanted = project?.modelEfforts?.[modelKey(provider, model)] ?? (thread.effort || providerSetting(state.settings, provider, "Effort"));
    changed = true;
    return { ...thread, model, effort: adjustEffort(context, provider, model, wanted) };
  });
  return changed ? threads : undefined;
}

/**
 * Reads a provider's limits (and, with `models`, its model list) again. Only the latest call
 * with an unchanged executable setting may change the store.
 */
export async function refreshProvider(provider: Refreshed, models: boolean): Promise<void> {
  const state = getWorkspace();
  if (state.refreshing[provider]) return;
  const mine = ++generations[provider];
  const bin = providerSetting(state.settings, provider, "Bin");
  const current = () => generations[provider] === mine && providerSetting(getWorkspace().settings, provider, "Bin") === bin;
  if (toolMissing(state, provider)) {
    setWorkspace({ [MODEL_KEY[provider]]: [] });
    return;
  }
  setWorkspace({ refreshing: { ...state.refreshing, [provider]: true } });
  const started = Date.now();
  let list: ModelOption[] | undefined;
  let modelError: string | undefined;
  let windows: UsageWindow[] = [];
  let quotaError: string | undefined;
  try {
    if (provider === "codex") {
      const info = await native.codexInfo(bin, true);
      list = codexModelOptions(info);
      modelError = info.modelError;
      windows = info.limits ? readCodexLimits(info.limits, Date.now()) : [];
      quotaError = info.usageError;
    } else {
      const [pairs, groups] = await Promise.allSettled([models ? native.agyModels(bin) : Promise.resolve(undefined), native.agyUsage(bin)]);
      if (models) {
        if (pairs.status === "fulfilled") list = groupAgyModels(pairs.value ?? []);
        else [list, modelError] = [[], errorText(pairs.reason)];
      }
      if (groups.status === "fulfilled") windows = readAgyLimits(groups.value, Date.now());
      else quotaError = errorText(groups.reason);
    }
  } catch (failure) {
    const text = errorText(failure);
    if (models) modelError = text;
    quotaError = text;
  }
  const after = getWorkspace();
  const change: Partial<WorkspaceState> = { refreshing: without(after.refreshing, provider) };
  if (current()) {
    if (list !== undefined && (models || list.length > 0)) {
      change[MODEL_KEY[provider]] = list;
      change.modelErrors = modelError !== undefined ? { ...after.modelErrors, [provider]: modelError } : without(after.modelErrors, provider);
      const threads = withDefaultModels(after, provider, list);
      if (threads) change.threads = threads;
    } else if (models && modelError !== undefined) {
      change.modelErrors = { ...after.modelErrors, [provider]: modelError };
    }
    if (windows.length > 0) {
      // A run may have reported newer figures while this call was out.
      if ((after.usage[provider]?.updatedAt ?? 0) <= started) {
        change.usage = mergeUsage(after.usage, provider, windows, Date.now(), false);
        change.quotaErrors = without(after.quotaErrors, provider);
      }
    } else {
      change.quotaErrors = { ...after.quotaErrors, [provider]: quotaError ?? NO_LIMITS };
    }
  }
  setWorkspace(change);
}

/** Both providers' model lists and limits (the tool check at start). */
export async function refreshProviderModels(): Promise<void> {
  await Promise.all([refreshProvider("codex", true), refreshProvider("antigravity", true)]);
}

/** Limits of Codex and Antigravity last read more than five minutes ago. */
export function refreshStaleLimits(now: number = Date.now()): void {
  const state = getWorkspace();
  for (const provider of ["codex", "antigravity"] as const) {
    if ((state.usage[provider]?.updatedAt ?? 0) < now - STALE_AFTER_MS) void refreshProvider(provider, false);
  }
}

/** The usage view: both providers, when either was read more than a minute ago (or always). */
export function refreshUsageView(force = false, now: number = Date.now()): void {
  const state = getWorkspace();
  const old = (["codex", "antigravity"] as const).some((provider) => (state.usage[provider]?.updatedAt ?? 0) < now - 60_000);
  if (!force && !old) return;
  void refreshProvider("codex", false);
  void refreshProvider("antigravity", false);
}

/** Every finished Antigravity turn reads its limits again. */
export function refreshAgyUsage(): Promise<void> {
  return refreshProvider("antigravity", false);
}

/** Tests start from the first call. */
export function resetRefreshes(): void {
  generations.codex = 0;
  generations.antigravity = 0;
}
