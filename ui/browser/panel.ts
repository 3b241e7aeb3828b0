// What the panel's buttons do, apart from the view: bookmarks, sharing, attaching page content
// to the chat, the shortcut keys, and the labels the strip and menus show.

import { insertIntoComposer } from "../shell/actions/layoutActions";
import { updateProject } from "../shell/actions/projectActions";
import { askConfirm } from "../shell/services";
import { activeThread, currentProject } from "../shell/workspace/selectors";
import { getWorkspace } from "../shell/workspace/store";
import { toast, toastError } from "../shell/toasts";
import type { Bookmark, Project } from "../shell/workspace/records";
import { browserCaptureText, webOrigin } from "./address";
import { fireBrowserAction } from "./calls";
import { activeTab, browserState, currentScope, endSharing, findTab, setBrowser, type BrowserTab } from "./store";
import { closeTab, navigateTab, openTab, zoomTab } from "./tabs";

export const VIEWPORTS = [375, 768, 1024] as const;
export const COMMON_PORTS = [3000, 5173, 8080] as const;

/** The strip's label of a tab: its title, else its address without the scheme, else "New tab". */
export function tabLabel(tab: BrowserTab): string {
  if (tab.title) return tab.title;
  const origin = webOrigin(tab.url);
  if (origin) return origin.replace(/^https?:\/\//, "");
  return "New tab";
}

export function isBookmarked(project: Project | undefined, url: string): boolean {
  return !!project?.bookmarks?.some((entry) => entry.url === url);
}

export async function toggleBookmark(project: Project, tab: BrowserTab): Promise<void> {
  const bookmarks = project.bookmarks ?? [];
  if (isBookmarked(project, tab.url)) {
    updateProject(project.id, { bookmarks: bookmarks.filter((entry) => entry.url !== tab.url) });
    return;
  }
  if (/[?#]/.test(tab.url)) {
    const save = await askConfirm("This address includes a query or fragment. Check for tokens or personal information before saving it.", {
      title: "Save full address?",
      okLabel: "Save bookmark",
      cancelLabel: "Cancel",
    }).catch(() => false);
    if (!save) return;
  }
  const entry: Bookmark = { title: tab.title || webOrigin(tab.url), url: tab.url };
  const latest = getWorkspace().projects.find((p) => p.id === project.id)?.bookmarks ?? [];
  updateProject(project.id, { bookmarks: [entry, ...latest.filter((b) => b.url !== tab.url)] });
}

export function removeBookmark(project: Project, url: string): void {
  updateProject(project.id, { bookmarks: (project.bookmarks ?? []).filter((entry) => entry.url !== url) });
}

export type ShareState = { enabled: boolean; tooltip: string };

/** Whether the share button works for this tab now, and its tooltip. */
export function shareState(tab: BrowserTab | undefined): ShareState {
  const thread = activeThread(getWorkspace());
  if (!thread) return { enabled: false, tooltip: "Start a thread to share a tab" };
  if (thread.provider === "antigravity") return { enabled: false, tooltip: "Attach page text or switch to Codex or Claude Code" };
  const loaded = !!tab && tab.url !== "" && !tab.loading && !tab.error && webOrigin(tab.url) !== "";
  return { enabled: loaded, tooltip: "Allow this thread to use this tab" };
}

export async function toggleShare(tab: BrowserTab): Promise<void> {
  if (browserState().share) {
    endSharing();
    return;
  }
  const thread = activeThread(getWorkspace());
  if (!thread || !shareState(tab).enabled) return;
  const origin = webOrigin(tab.url);
  const ok = await askConfirm(
    `The agent in this thread can read text, controls, screenshots and page errors on ${origin}. Each click and text entry needs your approval. Changing the agent, tab, thread or origin ends sharing.`,
    { title: "Share this tab from the next message?", okLabel: "Share tab", cancelLabel: "Cancel" },
  ).catch(() => false);
  if (!ok) return;
  const now = activeThread(getWorkspace());
  const current = findTab(tab.id);
  const scope = currentScope();
  if (!now || now.id !== thread.id || now.provider !== thread.provider || !current || webOrigin(current.url) !== origin) return;
  if (scope === undefined || activeTab(scope)?.id !== tab.id || current.error || current.loading) return;
  setBrowser({ share: { id: tab.id, threadId: thread.id, provider: thread.provider, origin } });
}

/** Puts a pick or inspect answer into the composer, unless the composer holds a shell command. */
export function attachCapture(value: unknown): void {
  const thread = activeThread(getWorkspace());
  if (thread?.draft?.startsWith("!")) {
    toast("Exit shell mode before attaching page content.", "error");
    return;
  }
  insertIntoComposer(browserCaptureText(value));
}

export interface KeyHandlers {
  focusAddress: () => void;
  toggleFind: () => void;
}

/** One shortcut key on the visible tab. */
export function runBrowserKey(key: string, tab: BrowserTab, handlers: KeyHandlers): void {
  switch (key) {
    case "l":
      handlers.focusAddress();
      break;
    case "r":
      if (tab.error) navigateTab(tab, tab.url);
      else fireBrowserAction(tab.id, tab.loading ? "stop" : "reload");
      break;
    case "w":
      closeTab(tab.id);
      break;
    case "t":
      openTab(tab.scope);
      break;
    case "f":
      handlers.toggleFind();
      break;
    case "[":
      fireBrowserAction(tab.id, "back");
      break;
    case "]":
      fireBrowserAction(tab.id, "forward");
      break;
    case "=":
    case "+":
      zoomTab(tab, tab.zoom + 0.1);
      break;
    case "-":
      zoomTab(tab, tab.zoom - 0.1);
      break;
    case "0":
      zoomTab(tab, 1);
      break;
  }
}

export function copyAddress(url: string): void {
  navigator.clipboard?.writeText(url).catch((failure) => toastError("Browser", failure));
}

export const projectOf = () => currentProject(getWorkspace());
