// Open slots: the places where the other areas of the interface plug into the shell. The
// shell draws only what has been registered here; a dialog kind, right-panel tab, header button,
// settings section or service that nobody provides is simply absent, never imitated.

import type { ComponentType, ReactNode } from "react";
import { create } from "zustand";
import type { DragDropPayload, Release } from "./native/events";
import type { BoardJob, Capture, ElectricalAgentParts, PreviewLinks, TerminalSessions } from "./serviceTypes";
import type { Dialog, RightTab } from "./workspace/records";
import type { AgentProvider, Turn } from "./workspace/turnRecords";

export type DialogKind = Dialog["kind"];

/** The component that shows one kind of dialog; it closes itself by setting `dialog` to null. */
export type DialogComponent = ComponentType<{ dialog: Dialog }>;

export interface RightTabSlot {
  tab: RightTab;
  label: string;
  /** Tooltip; defaults to the label. */
  title?: string;
  /** Tabs of the git menu ("changes", "history") show under its menu button instead. */
  body: ComponentType<{ root: string | undefined }>;
}

export interface HeaderButtonSlot {
  id: string;
  /** Lower comes first, matching the order of the header's actions. */
  order: number;
  render: () => ReactNode;
}

/**
 * What a settings section is drawn with: the dialog's arguments (`tab`, `agent`, `usageScope` …)
 * and the search term or control name it was opened at (the usage view opens its activity view
 * for "Activity", "Tokens and cost" and "Models in Brindlex").
 */
export interface SettingsSectionProps {
  dialog: Extract<Dialog, { kind: "settings" }>;
  target?: string;
}

export interface SettingsSectionSlot {
  id: string;
  label: string;
  icon?: ComponentType<{ size?: number }>;
  terms: string[];
  body: ComponentType<SettingsSectionProps>;
}

/** Services of other areas the shell calls when they are there. */
export interface ShellServices {
  /** Agent runtime: subscribes to agent events (mount, step 1). */
  listenAgentEvents: () => Promise<Release>;
  /** Browser: resets the native tabs and subscribes to their events (mount, step 1). */
  browserSetup: () => Promise<Release>;
  /** Composer: takes the window's file drag-and-drop events. */
  handleFileDrop: (payload: DragDropPayload) => void;
  /** Account client and update scheduler, started once the workspace has loaded. */
  startAccount: () => () => void;
  startUpdateScheduler: () => (() => void) | undefined;
  /** Codex and Antigravity model lists and limits (tool check, step 6). */
  refreshProviderModels: () => Promise<void>;
  /** Account limits older than five minutes (on focus and every five minutes). */
  refreshStaleLimits: () => void;
  /** Editor: unsaved buffers, everywhere or under one folder. */
  hasUnsavedEdits: (folder?: string) => boolean;
  /** Editor: closes the open files under a folder that have no unsaved edits. */
  closeCleanEditors: (folder: string) => void;
  /** Editor: absolute paths of open files with unsaved edits (or a save under way), as a React hook. */
  useUnsavedPaths: () => ReadonlySet<string>;
  electricalBusy: () => boolean;
  stopThread: (threadId: string) => void;
  generateTitle: (threadId: string) => Promise<void>;
  /** Agents: one helper-model prompt whose answer must be JSON; the data goes along as escaped JSON. */
  runLightweightPrompt: (instruction: string, data: unknown) => Promise<unknown>;
  /** Browser: shows the panel, with a web address loaded in it when given (outside it when `external`). */
  openBrowser: (address?: string, external?: boolean) => void | Promise<void>;
  /** Opens the electrical panel, with a file of the current folder (absolute or relative) when given. */
  openElectrical: (path?: string) => void;
  isElectricalFile: (path: string) => boolean;
  /** Electrical: what agent prompts and the composer take of it (skills, their prompts, the context block). */
  electricalAgent: () => Promise<ElectricalAgentParts>;
  /**
   * Electrical: before a board job is handed to an agent, true when it may be sent (the tools
   * looked up again, missing ones installed first with automatic setup on).
   */
  confirmElectricalTools: (root: string, job: BoardJob) => Promise<boolean>;
  /** Electrical: the composer's chip while EE mode is on for the thread's folder. */
  ElectricalChip: ComponentType<{ threadId: string }>;
  /**
   * Browser: the origin of the tab the user shares with this thread and provider, when the share
   * applies to this run; the share is then bound to the run until `releaseSharedTab`.
   */
  claimSharedTab: (threadId: string, runId: string, provider: AgentProvider) => string | undefined;
  releaseSharedTab: (runId: string) => void;
  /** Browser: development-server addresses an agent's shell run printed under a project or worktree. */
  notePreviewAddresses: (scope: string, output: string) => void;
  /** Browser: the terminals' preview addresses and links. */
  previewLinks: PreviewLinks;
  /** Browser: the screenshots kept for a run of a thread, as a React hook. */
  useTurnCaptures: (threadId: string, runId: string) => readonly Capture[];
  openTerminal: (cwd: string, command?: string) => void;
  /** Terminals: the sessions, for the preview starter and the dev servers panel. */
  terminals: TerminalSessions;
  /** Project-relative paths of the folder's files, for the file palette. */
  projectFileList: (root: string) => Promise<string[]>;
  /** The thread view's body under the header (messages and composer). */
  ThreadBody: ComponentType<{ threadId: string }>;
  /** The main area for a selected project with no active thread. */
  ProjectOverview: ComponentType<{ projectId: string }>;
  /** Git: the overview's panel of a project's repository (`refresh` changes to read it again). */
  RepositoryPanel: ComponentType<{ folder: string; multiFolder: boolean; refresh?: number }>;
  /** The terminal drawer under the thread area; it shows and hides itself with the layout. */
  TerminalPanel: ComponentType;
  /** Workspace: the subproject and focus chips of an empty thread. */
  WorkspaceStart: ComponentType<{ threadId: string }>;
  /** Drawn under a finished turn: the offer to review a Superbuild. */
  DoneTurnOffer: ComponentType<{ threadId: string; turn: Turn }>;
  /** Sidebar: the account limits meters and the account button with its panel. */
  AccountMeters: ComponentType;
  AccountButton: ComponentType;
  /** Account: the usage view's activity of this computer and, signed in, of the synced ones. */
  ActivityView: ComponentType<{ scope?: string; thread?: string }>;
}

interface SlotState {
  dialogs: Partial<Record<DialogKind, DialogComponent>>;
  rightTabs: RightTabSlot[];
  headerButtons: HeaderButtonSlot[];
  settingsSections: SettingsSectionSlot[];
  services: Partial<ShellServices>;
}

const emptySlots = (): SlotState => ({ dialogs: {}, rightTabs: [], headerButtons: [], settingsSections: [], services: {} });

export const useSlots = create<SlotState>()(emptySlots);

export const slots = () => useSlots.getState();

export function registerDialog(kind: DialogKind, component: DialogComponent): () => void {
  useSlots.setState((state) => ({ dialogs: { ...state.dialogs, [kind]: component } }));
  return () =>
    useSlots.setState((state) => {
      if (state.dialogs[kind] !== component) return state;
      const dialogs = { ...state.dialogs };
      delete dialogs[kind];
      return { dialogs };
    });
}

export function registerRightTab(slot: RightTabSlot): () => void {
  useSlots.setState((state) => ({ rightTabs: [...state.rightTabs.filter((entry) => entry.tab !== slot.tab), slot] }));
  return () => useSlots.setState((state) => ({ rightTabs: state.rightTabs.filter((entry) => entry !== slot) }));
}

export function registerHeaderButton(slot: HeaderButtonSlot): () => void {
  useSlots.setState((state) => ({
    headerButtons: [...state.headerButtons.filter((entry) => entry.id !== slot.id), slot].sort((a, b) => a.order - b.order),
  }));
  return () => useSlots.setState((state) => ({ headerButtons: state.headerButtons.filter((entry) => entry !== slot) }));
}

export function registerSettingsSection(slot: SettingsSectionSlot): () => void {
  useSlots.setState((state) => ({ settingsSections: [...state.settingsSections.filter((entry) => entry.id !== slot.id), slot] }));
  return () => useSlots.setState((state) => ({ settingsSections: state.settingsSections.filter((entry) => entry !== slot) }));
}

export function provideServices(services: Partial<ShellServices>): () => void {
  useSlots.setState((state) => ({ services: { ...state.services, ...services } }));
  return () =>
    useSlots.setState((state) => {
      const next = { ...state.services };
      for (const key of Object.keys(services) as (keyof ShellServices)[]) {
        if (next[key] === services[key]) delete next[key];
      }
      return { services: next };
    });
}

export function service<K extends keyof ShellServices>(name: K): ShellServices[K] | undefined {
  return slots().services[name];
}

export function hasDialog(kind: DialogKind): boolean {
  return slots().dialogs[kind] !== undefined;
}

export function hasRightTab(tab: RightTab): boolean {
  return slots().rightTabs.some((entry) => entry.tab === tab);
}

/** Forgets every registration (tests). */
export function resetSlots(): void {
  useSlots.setState(emptySlots(), true);
}
