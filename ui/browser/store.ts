// The browser's state: the tabs of every scope, each scope's active tab, the preview addresses
// seen in its terminals, the tab shared with a thread's agent, the approval waiting for the
// user, and the screenshots an agent took during the running turn. Nothing here persists.

import { create } from "zustand";
import { activeThread, currentFolder } from "../shell/workspace/selectors";
import { getWorkspace } from "../shell/workspace/store";
import type { Capture } from "../shell/serviceTypes";
import { webOrigin } from "./address";

export const MAX_TABS = 32;

export interface BrowserTab {
  scope: string;
  project: string;
  id: string;
  url: string;
  title: string;
  loading: boolean;
  progress: number;
  back: boolean;
  forward: boolean;
  error?: string;
  zoom: number;
  /** Viewport width in CSS pixels; 0 fits the panel. */
  width: number;
}

export interface BrowserShare {
  id: string;
  threadId: string;
  provider: string;
  origin: string;
  runId?: string;
}

export interface BrowserConfirm {
  name: "click" | "fill";
  label: string;
  destination: string;
  value?: string;
  decide: (allowed: boolean) => void;
}

export interface BrowserCaptures {
  threadId: string;
  runId: string;
  shots: Capture[];
}

export interface BrowserState {
  tabs: BrowserTab[];
  active: Record<string, string>;
  previews: Record<string, string[]>;
  share?: BrowserShare;
  confirm?: BrowserConfirm;
  captures?: BrowserCaptures;
}

export const useBrowser = create<BrowserState>()(() => ({ tabs: [], active: {}, previews: {} }));

export const browserState = () => useBrowser.getState();

export function setBrowser(patch: Partial<BrowserState>): void {
  useBrowser.setState(patch);
}

const NO_SHOTS: Capture[] = [];

/** The screenshots kept for this run of the thread, as a React hook (the thread view draws them). */
export const useTurnCaptures = (threadId: string, runId: string): readonly Capture[] =>
  useBrowser((state) => (state.captures?.threadId === threadId && state.captures.runId === runId ? state.captures.shots : NO_SHOTS));

/** The folder the browser panel shows now. */
export const currentScope = (): string | undefined => currentFolder(getWorkspace());

export function findTab(id: string): BrowserTab | undefined {
  return browserState().tabs.find((tab) => tab.id === id);
}

export function activeTab(scope: string): BrowserTab | undefined {
  const state = browserState();
  const id = state.active[scope];
  return state.tabs.find((tab) => tab.id === id && tab.scope === scope);
}

export function updateTab(id: string, fields: Partial<BrowserTab>): void {
  useBrowser.setState((state) => ({ tabs: state.tabs.map((tab) => (tab.id === id ? { ...tab, ...fields } : tab)) }));
}

/** The shared tab while the user can see it with the share's thread, agent and origin. */
export function liveSharedTab(share: BrowserShare | undefined): BrowserTab | undefined {
  if (!share) return undefined;
  const workspace = getWorkspace();
  const { ui } = workspace;
  if (!ui.right || ui.rightTab !== "browser" || ui.zen) return undefined;
  const thread = activeThread(workspace);
  if (!thread || thread.id !== share.threadId || thread.provider !== share.provider) return undefined;
  const scope = currentScope();
  const tab = scope === undefined ? undefined : activeTab(scope);
  if (!tab || tab.id !== share.id || tab.error || webOrigin(tab.url) !== share.origin) return undefined;
  return tab;
}

/** Ends a pending approval as declined. */
export function declineConfirm(): void {
  browserState().confirm?.decide(false);
}

export function endSharing(): void {
  declineConfirm();
  const { share, confirm, captures } = browserState();
  if (share || confirm || captures) setBrowser({ share: undefined, confirm: undefined, captures: undefined });
}

/** When this thread's live share applies to the run, binds it to the run; answers its origin. */
export function claimSharedTab(threadId: string, runId: string, provider: string): string | undefined {
  const { share } = browserState();
  if (!share || share.threadId !== threadId || share.provider !== provider || provider === "antigravity") return undefined;
  if (!liveSharedTab(share)) return undefined;
  setBrowser({ share: { ...share, runId }, captures: undefined });
  return share.origin;
}

export function releaseSharedTab(runId: string): void {
  const { share } = browserState();
  if (!share || share.runId !== runId) return;
  declineConfirm();
  setBrowser({ share: { id: share.id, threadId: share.threadId, provider: share.provider, origin: share.origin } });
}

/** Tests start over. */
export function resetBrowser(): void {
  useBrowser.setState({ tabs: [], active: {}, previews: {} }, true);
}
