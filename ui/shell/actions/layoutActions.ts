// Store actions of the settings, the window layout, the right panel and the composer requests.

import { PROVIDERS, settingKey } from "../providers";
import type { LayoutSwitch, PanelSelection, ProviderId, RightTab, Settings, UiLayout } from "../workspace/records";
import { getWorkspace, setWorkspace, type WorkspaceState } from "../workspace/store";

function without<T extends object>(record: T, key: string): T {
  if (!(key in record)) return record;
  const copy = { ...record } as Record<string, unknown>;
  delete copy[key];
  return copy as T;
}

/**
 * Merges settings. A provider whose executable changed may be another tool altogether, so its
 * limits, errors and models are forgotten until they are asked for again.
 */
export function setSettings(patch: Partial<Settings>): void {
  const state = getWorkspace();
  const settings = { ...state.settings, ...patch };
  const change: Partial<WorkspaceState> = { settings };
  for (const provider of PROVIDERS) {
    const bin = settingKey(provider.id, "Bin");
    if (!(bin in patch) || settings[bin] === state.settings[bin]) continue;
    const id: ProviderId = provider.id;
    change.usage = without(change.usage ?? state.usage, id);
    change.quotaErrors = without(change.quotaErrors ?? state.quotaErrors, id);
    change.modelErrors = without(change.modelErrors ?? state.modelErrors, id);
    if (id === "claude") {
      change.claudeModels = [];
      change.slashCommands = {};
    } else if (id === "codex") {
      change.codexModels = [];
    } else {
      change.agyModels = [];
    }
  }
  setWorkspace(change);
}

export function setLayout(patch: Partial<UiLayout>): void {
  setWorkspace({ ui: { ...getWorkspace().ui, ...patch } });
}

/** Flips one layout switch; in zen mode any other switch leaves zen and turns that one on. */
export function toggleLayout(key: LayoutSwitch): void {
  const state = getWorkspace();
  const ui = { ...state.ui };
  if (ui.zen && key !== "zen") {
    ui.zen = false;
    ui[key] = true;
  } else {
    ui[key] = !ui[key];
    if (key === "right" && !ui.right && (ui.rightTab === "changes" || ui.rightTab === "history")) ui.rightTab = "files";
  }
  setWorkspace(key === "sidebar" ? { ui } : { ui, panelExpanded: undefined });
}

export function showRightTab(tab: RightTab): void {
  setWorkspace({ ui: { ...getWorkspace().ui, right: true, rightTab: tab, zen: false } });
}

export function openSettings(tab = "general", agent?: ProviderId, threadUsage?: string): void {
  setWorkspace({ dialog: { kind: "settings", tab, agent, threadUsage } });
}

/** The settings' usage tab, scoped to a project or one of its workspace folders. */
export function openUsage(projectId: string, folder?: string): void {
  const usageScope = folder ? `${projectId}/${folder}` : projectId;
  setWorkspace({ dialog: { kind: "settings", tab: "usage", usageScope } });
}

export function insertIntoComposer(text: string): void {
  const n = (getWorkspace().composerInsert?.n ?? 0) + 1;
  setWorkspace({ panelExpanded: false, composerInsert: { text, n } });
}

export function setPanelPreview(selection: PanelSelection | undefined): void {
  setWorkspace({ diff: selection });
}

export function focusComposer(): void {
  setWorkspace({ focusComposer: getWorkspace().focusComposer + 1 });
}

export function openWorkspaceDialog(projectId: string, notes = false, excerpt?: string): void {
  setWorkspace({ dialog: { kind: "workspace", projectId, notes, excerpt } });
}
