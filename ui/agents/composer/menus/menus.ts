// The composer's option menus without React: the access cycle and its full-access question,
// the access and effort entries, and the model list with its groups and ranking (the focus
// picker's entries are the shell's, shell/workspace/focus). The chips open these through the
// frame's menu service.

import { fuzzyFilter } from "../../../shell/fuzzy";
import { ACCESS_LEVELS, accessLabel, effortLabel, modelKey, PROVIDERS, providerInfo } from "../../../shell/providers";
import type { AccessLevel, ModelOption, Project, ProviderId, Thread } from "../../../shell/workspace/records";

export const FULL_ACCESS_QUESTION = "This agent can change files outside the project and run commands without asking. Allow full access?";
export const FULL_ACCESS_OPTIONS = { title: "Full access", kind: "warning" as const, okLabel: "Allow full access", cancelLabel: "Cancel" };

const CYCLE: AccessLevel[] = ["plan", "edits", "auto", "full"];

/** ⌘⇧A: plan → edits → auto → full → plan. */
export function nextAccess(level: AccessLevel): AccessLevel {
  return CYCLE[(CYCLE.indexOf(level) + 1) % CYCLE.length];
}

/** Moving to full access from another level asks first. */
export function needsFullAccessConfirmation(from: AccessLevel, to: AccessLevel): boolean {
  return to === "full" && from !== "full";
}

export type Entry =
  | { kind: "item"; label: string; hint?: string; checked?: boolean; action: string }
  | { kind: "separator" }
  | { kind: "header"; label: string };

export function accessEntries(thread: Pick<Thread, "access" | "provider">, project: Pick<Project, "defaultAccess"> | undefined): Entry[] {
  const entries: Entry[] = ACCESS_LEVELS.map((level) => {
    const { label, hint } = accessLabel(level, thread.provider);
    return { kind: "item", label, hint, checked: level === thread.access, action: `access:${level}` };
  });
  entries.push({ kind: "separator" });
  if (thread.access !== "full") {
    entries.push({ kind: "item", label: `Use ${accessLabel(thread.access, thread.provider).label} for new threads here`, action: "default" });
  }
  if (project?.defaultAccess) entries.push({ kind: "item", label: "Use app default", action: "clear-default" });
  entries.push({ kind: "item", label: "Manage permissions…", action: "settings" });
  return entries;
}

/** "Default" and the model's efforts; Antigravity has no CLI default to fall back on. */
export function effortEntries(provider: ProviderId, model: ModelOption | undefined, current: string): Entry[] {
  const efforts = model?.efforts ?? [];
  const choices = provider === "antigravity" ? efforts : ["", ...efforts];
  return choices.map((effort) => ({ kind: "item", label: effortLabel(effort), checked: effort === current, action: `effort:${effort}` }));
}

/** The effort chip's label: the effort, else the model's default effort, else "Default". */
export function effortChipLabel(effort: string, model: ModelOption | undefined): string {
  if (effort) return effortLabel(effort);
  if (model?.defaultEffort) return effortLabel(model.defaultEffort);
  return "Default";
}

/** "<Effort> effort" or "<first> – <last> effort" for a model row's tooltip. */
export function effortsText(efforts: readonly string[]): string {
  if (efforts.length === 0) return "";
  if (efforts.length === 1) return `${effortLabel(efforts[0])} effort`;
  return `${effortLabel(efforts[0])} – ${effortLabel(efforts[efforts.length - 1])} effort`;
}

export interface ModelRow {
  provider: ProviderId;
  /** Undefined for the "Set up" row of a provider that is not installed. */
  model?: ModelOption;
  label: string;
  group: string;
  favorite: boolean;
  current: boolean;
  tooltip: string;
}

export interface ModelMenuInput {
  lists: Record<ProviderId, ModelOption[]>;
  installed: Record<ProviderId, boolean>;
  favorites: readonly string[];
  current: { provider: ProviderId; model: string };
  query: string;
  /** Provider filter; undefined shows all. */
  filter?: ProviderId;
  /** Second opinion: other providers come before the current one. */
  review?: boolean;
}

export function modelRows(input: ModelMenuInput): ModelRow[] {
  const providers = PROVIDERS.map((p) => p.id).filter((id) => !input.filter || id === input.filter);
  const rows: ModelRow[] = [];
  for (const provider of providers) {
    if (!input.installed[provider]) {
      rows.push({ provider, label: "Set up", group: "Not installed", favorite: false, current: false, tooltip: "Set up this agent" });
      continue;
    }
    for (const model of input.lists[provider]) {
      const favorite = input.favorites.includes(modelKey(provider, model.id));
      const efforts = effortsText(model.efforts);
      rows.push({
        provider,
        model,
        label: model.label,
        group: favorite ? "Favorites" : providerInfo(provider).label,
        favorite,
        current: provider === input.current.provider && model.id === input.current.model,
        tooltip: efforts ? `${model.id}  ${efforts}` : model.id,
      });
    }
  }
  if (input.query.trim() !== "") {
    return fuzzyFilter(input.query, rows, (row) => `${row.label} ${providerInfo(row.provider).label} ${row.model?.id ?? ""}`, rows.length);
  }
  const order = (row: ModelRow): number[] => [
    input.installed[row.provider] ? 0 : 1,
    input.review && row.provider === input.current.provider ? 1 : 0,
    row.favorite ? 0 : 1,
    providers.indexOf(row.provider),
  ];
  // Array sort is stable, so rows of one provider keep the catalogue's order.
  return [...rows].sort((a, b) => {
    const x = order(a);
    const y = order(b);
    for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return x[i] - y[i];
    return 0;
  });
}

/** The row highlighted when the menu opens: the current model, unless searching or filtering. */
export function initialHighlight(rows: readonly ModelRow[], query: string, filter: ProviderId | undefined): number {
  if (query.trim() !== "" || filter) return 0;
  const at = rows.findIndex((row) => row.current);
  return at < 0 ? 0 : at;
}
