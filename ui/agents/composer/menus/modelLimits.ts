// The account-limit figure beside each model in the model menu: which of the provider's limit
// windows concern that model, which of them are still current, and how the fullest one reads.

import { providerInfo } from "../../../shell/providers";
import type { ProviderId } from "../../../shell/workspace/records";
import type { UsageWindow } from "../../../shell/workspace/turnRecords";

const DAY_MS = 24 * 60 * 60 * 1000;
export const LIMIT_WARNING = 85;

/** Past its reset, or not heard of for a day: the figure no longer says anything. */
export function isStale(window: UsageWindow, now: number): boolean {
  return (window.resetsAt !== undefined && window.resetsAt <= now) || now - window.observedAt > DAY_MS;
}

const alnum = (text: string) => text.toLowerCase().replace(/[^a-z0-9]/g, "");

/** The windows that limit this model; all of them when the provider does not split its limits. */
export function relevantWindows(provider: ProviderId, modelId: string, windows: readonly UsageWindow[]): UsageWindow[] {
  let picked: UsageWindow[] = [];
  if (provider === "antigravity") {
    const family = /^(claude|gpt)/i.test(modelId) ? /claude|gpt/i : /gemini/i;
    picked = windows.filter((window) => window.group !== undefined && family.test(window.group));
  } else if (provider === "codex") {
    const id = alnum(modelId);
    picked = windows.filter((window) => window.group !== undefined && alnum(window.group) !== "" && id.includes(alnum(window.group)));
    if (picked.length === 0) picked = windows.filter((window) => window.group === undefined || window.group === "codex");
  }
  return picked.length > 0 ? picked : [...windows];
}

/** The relevant windows with a percentage that are still current, fullest first. */
export function shownWindows(provider: ProviderId, modelId: string, windows: readonly UsageWindow[], now: number): UsageWindow[] {
  return relevantWindows(provider, modelId, windows)
    .filter((window) => window.used !== undefined && !isStale(window, now))
    .sort((a, b) => b.used! - a.used!);
}

/** "Weekly" → "7d", "5 hours" → "5h", "30 min" → "30m"; other labels stay. */
export function shortWindowLabel(label: string): string {
  if (label === "Weekly") return "7d";
  return label.replace(/ hours?$/, "h").replace(/ min$/, "m");
}

export interface ModelLimit {
  text: string;
  warning: boolean;
  tooltip: string;
}

export function modelLimit(provider: ProviderId, modelId: string, windows: readonly UsageWindow[] | undefined, now: number): ModelLimit | undefined {
  const shown = shownWindows(provider, modelId, windows ?? [], now);
  const top = shown[0];
  if (!top) return undefined;
  const percent = (window: UsageWindow) => `${Math.round(window.used!)}% used`;
  const short = shortWindowLabel(top.label);
  return {
    text: short.length <= 4 ? `${percent(top)} · ${short}` : percent(top),
    warning: top.used! >= LIMIT_WARNING,
    tooltip: shown.map((window) => `${window.group ?? providerInfo(provider).label} · ${window.label} · ${percent(window)}`).join("\n"),
  };
}
