// Tab operations other parts of the interface call: open, select, close and navigate a tab,
// zoom it, open a link in the panel (or outside), and the preview addresses of each scope.

import { errorText } from "../shell/native/ipc";
import { newId } from "../shell/workspace/ids";
import { native } from "../shell/native/native";
import { showRightTab } from "../shell/actions/layoutActions";
import { currentProject } from "../shell/workspace/selectors";
import { getWorkspace } from "../shell/workspace/store";
import { toast, toastError } from "../shell/toasts";
import { BROWSER_KEY_EVENT } from "../shell/palette/actions";
import { findLoopbackOrigins, normalizeAddress, webOrigin } from "./address";
import { failTabCalls, fireBrowserAction, sendBrowserAction, TAB_CLOSED } from "./calls";
import { activeTab, browserState, currentScope, endSharing, findTab, MAX_TABS, setBrowser, updateTab, useBrowser, type BrowserTab } from "./store";

export const TABS_FULL = "Close a tab to open another.";
export const MAX_PREVIEWS = 8;

export function selectTab(scope: string, id: string | undefined): void {
  const { share, active } = browserState();
  if (share && share.id !== id && scope === currentScope()) endSharing();
  const next = { ...active };
  if (id === undefined) delete next[scope];
  else next[scope] = id;
  setBrowser({ active: next });
}

/** A new empty tab in the scope, made active; undefined when 32 are open. */
export function openTab(scope: string): BrowserTab | undefined {
  if (browserState().tabs.length >= MAX_TABS) {
    toast(TABS_FULL);
    return undefined;
  }
  const tab: BrowserTab = {
    scope,
    project: currentProject(getWorkspace())?.id ?? "",
    id: newId(),
    url: "",
    title: "",
    loading: false,
    progress: 0,
    back: false,
    forward: false,
    zoom: 1,
    width: 0,
  };
  setBrowser({ tabs: [...browserState().tabs, tab] });
  selectTab(scope, tab.id);
  return tab;
}

export function closeTab(id: string): void {
  const tab = findTab(id);
  if (!tab) return;
  if (browserState().share?.id === id) endSharing();
  failTabCalls(id, TAB_CLOSED);
  fireBrowserAction(id, "close");
  const wasActive = browserState().active[tab.scope] === id;
  setBrowser({ tabs: browserState().tabs.filter((entry) => entry.id !== id) });
  if (wasActive) {
    const rest = browserState().tabs.filter((entry) => entry.scope === tab.scope);
    selectTab(tab.scope, rest[rest.length - 1]?.id);
  }
}

/** Loads the text's address in the tab; the reason when it names none. */
export function navigateTab(tab: BrowserTab, text: string): string | undefined {
  const address = normalizeAddress(text);
  if (!address.url) {
    toastError("Invalid address", address.error);
    return address.error;
  }
  const url = address.url;
  const { share } = browserState();
  if (share && share.origin !== webOrigin(url)) endSharing();
  updateTab(tab.id, { url, loading: true, progress: 0.03, error: "" });
  sendBrowserAction(tab.id, "go", { url, scope: tab.scope }).catch((failure) =>
    updateTab(tab.id, { error: errorText(failure), loading: false }),
  );
  return undefined;
}

export const roundZoom = (value: number): number => Math.min(2, Math.max(0.5, Math.round(value * 10) / 10));

export function zoomTab(tab: BrowserTab, value: number): void {
  const zoom = roundZoom(value);
  updateTab(tab.id, { zoom });
  fireBrowserAction(tab.id, "zoom", { zoom });
}

export function focusAddressBar(): void {
  // The panel may mount in this same update; the key reaches it once it has.
  setTimeout(() => window.dispatchEvent(new CustomEvent(BROWSER_KEY_EVENT, { detail: "l" })), 0);
}

/** Opens a link in the browser panel, or with the system when asked or when no project is open. */
export async function openInBrowser(link?: string, external = false): Promise<void> {
  const scope = currentScope();
  if (link !== undefined && (external || scope === undefined)) {
    const address = normalizeAddress(link);
    if (!address.url) {
      toastError("Invalid link", address.error);
      return;
    }
    try {
      await native.openUrl(address.url);
    } catch (failure) {
      toastError("Couldn’t open link", failure);
    }
    return;
  }
  if (scope === undefined) return;
  showRightTab("browser");
  if (link !== undefined) {
    const current = activeTab(scope);
    const tab = current && current.url === "" ? current : openTab(scope);
    if (tab) navigateTab(tab, link);
    return;
  }
  if (!activeTab(scope)) {
    const last = browserState().tabs.filter((tab) => tab.scope === scope).pop();
    if (last) selectTab(scope, last.id);
    else if (!openTab(scope)) return;
  }
  focusAddressBar();
}

/** Origins a terminal or shell run printed, newest first, at most eight per scope. */
export function notePreviewOrigins(scope: string, text: string): void {
  if (!text.includes(":")) return;
  const found = findLoopbackOrigins(text);
  if (found.length === 0) return;
  const earlier = browserState().previews[scope] ?? [];
  const next = [...new Set([...found, ...earlier])].slice(0, MAX_PREVIEWS);
  if (next.length === earlier.length && next.every((origin, i) => origin === earlier[i])) return;
  setBrowser({ previews: { ...browserState().previews, [scope]: next } });
}

export function forgetPreviewOrigin(scope: string, port: number): void {
  const origin = `http://127.0.0.1:${port}`;
  const list = browserState().previews[scope];
  if (!list?.includes(origin)) return;
  setBrowser({ previews: { ...browserState().previews, [scope]: list.filter((entry) => entry !== origin) } });
}

export { useBrowser };

/** The scope a folder belongs to: the longest project or worktree path at or above it. */
export function scopeOfFolder(folder: string): string {
  const { projects, threads } = getWorkspace();
  const scopes = [...projects.map((p) => p.path), ...threads.flatMap((t) => (t.worktree ? [t.worktree.path] : []))];
  let best = folder;
  let length = -1;
  for (const scope of scopes) {
    if ((folder === scope || folder.startsWith(`${scope}/`)) && scope.length > length) {
      best = scope;
      length = scope.length;
    }
  }
  return best;
}
