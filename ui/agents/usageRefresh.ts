// Account limits in the store: merging a report into a provider's windows, and the refresh of
// Antigravity's limits that every finished Antigravity turn asks for.

import { errorText } from "../shell/ipc";
import { native } from "../shell/native";
import type { ProviderId, ProviderUsage } from "../shell/records";
import { getWorkspace, setWorkspace } from "../shell/store";
import { mergeWindows, readAgyLimits } from "./limits";
import type { UsageWindow } from "./types";

export const NO_LIMITS = "No account limits reported";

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

let generation = 0;

/** Reads Antigravity's limits again; only the latest call with the same executable counts. */
export async function refreshAgyUsage(): Promise<void> {
  const provider: ProviderId = "antigravity";
  const state = getWorkspace();
  if (state.refreshing[provider]) return;
  const mine = ++generation;
  const bin = state.settings.agyBin;
  const current = () => generation === mine && getWorkspace().settings.agyBin === bin;
  if (state.tools.length > 0 && !state.tools.some((tool) => tool.name === "agy" && !!tool.path)) {
    setWorkspace({ agyModels: [] });
    return;
  }
  setWorkspace({ refreshing: { ...state.refreshing, [provider]: true } });
  const started = Date.now();
  let error: string | undefined;
  let groups: unknown;
  try {
    groups = await native.agyUsage(bin);
  } catch (failure) {
    error = errorText(failure);
  }
  const after = getWorkspace();
  const change: Partial<ReturnType<typeof getWorkspace>> = { refreshing: without(after.refreshing, provider) };
  if (current()) {
    const now = Date.now();
    const windows = error === undefined ? readAgyLimits(groups, now) : [];
    if (windows.length > 0) {
      if ((after.usage[provider]?.updatedAt ?? 0) <= started) {
        change.usage = mergeUsage(after.usage, provider, windows, now, false);
        change.quotaErrors = without(after.quotaErrors, provider);
      }
    } else {
      change.quotaErrors = { ...after.quotaErrors, [provider]: error ?? NO_LIMITS };
    }
  }
  setWorkspace(change);
}
