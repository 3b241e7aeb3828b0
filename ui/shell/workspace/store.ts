// The workspace store: the interface's single source of truth. Every change replaces the
// changed top-level fields with new values, so a field's identity tells whether it changed;
// the save scheduler watches exactly that.

import { create } from "zustand";
import { defaultLayout, defaultSettings } from "./defaults";
import type { AppEntry, GhAuth, GitStatus, ToolProbe } from "../native/nativeTypes";
import type {
  BuildRun,
  Dialog,
  ModelOption,
  PanelSelection,
  Project,
  ProviderId,
  ProviderUsage,
  Settings,
  Thread,
  Toast,
  UiLayout,
} from "./records";
import type { PendingRequest, Turn } from "./turnRecords";

export type PaletteMode = "all" | "files" | null;

export interface WorkspaceState {
  loaded: boolean;
  workspaceError?: string;
  threadErrors: Record<string, string>;
  theme: string;
  home: string;
  projects: Project[];
  threads: Thread[];
  turns: Record<string, Turn[]>;
  buildRuns: Record<string, BuildRun>;
  settings: Settings;
  ui: UiLayout;
  git: Record<string, GitStatus>;
  prs: Record<string, unknown>;
  gh?: GhAuth;
  claudeModels: ModelOption[];
  codexModels: ModelOption[];
  agyModels: ModelOption[];
  probing: boolean;
  tools: ToolProbe[];
  apps: { editors: AppEntry[]; terminals: AppEntry[] };
  usage: Partial<Record<ProviderId, ProviderUsage>>;
  modelErrors: Partial<Record<ProviderId, string>>;
  quotaErrors: Partial<Record<ProviderId, string>>;
  refreshing: Partial<Record<ProviderId, boolean>>;
  requests: Record<string, PendingRequest[]>;
  slashCommands: Record<string, string[]>;
  activeProjectId?: string;
  activeThreadId?: string;
  repository?: string;
  diff?: PanelSelection;
  panelExpanded?: boolean;
  focusComposer: number;
  composerInsert?: { text: string; n: number };
  threadSelection: number;
  toasts: Toast[];
  palette: PaletteMode;
  dialog: Dialog | null;
}

export function initialWorkspaceState(): WorkspaceState {
  return {
    loaded: false,
    workspaceError: undefined,
    threadErrors: {},
    theme: "orbit",
    home: "",
    projects: [],
    threads: [],
    turns: {},
    buildRuns: {},
    settings: defaultSettings(),
    ui: defaultLayout(),
    git: {},
    prs: {},
    gh: undefined,
    claudeModels: [],
    codexModels: [],
    agyModels: [],
    probing: false,
    tools: [],
    apps: { editors: [], terminals: [] },
    usage: {},
    modelErrors: {},
    quotaErrors: {},
    refreshing: {},
    requests: {},
    slashCommands: {},
    activeProjectId: undefined,
    activeThreadId: undefined,
    repository: undefined,
    diff: undefined,
    panelExpanded: undefined,
    focusComposer: 0,
    composerInsert: undefined,
    threadSelection: 0,
    toasts: [],
    palette: null,
    dialog: null,
  };
}

export const useWorkspace = create<WorkspaceState>()(() => initialWorkspaceState());

export const getWorkspace = () => useWorkspace.getState();
export const setWorkspace = (patch: Partial<WorkspaceState>) => useWorkspace.setState(patch);

/** Puts the store back to its initial values (tests, and nothing else, start over). */
export function resetWorkspace(): void {
  useWorkspace.setState(initialWorkspaceState(), true);
}
