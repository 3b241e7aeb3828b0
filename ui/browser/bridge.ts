// The interface's half of the agent browser tools: the tabs' messages, the agents' tool calls
// on the shared tab (with the user's approval for clicks and fills), the screenshots kept for
// the running turn, and the bridge's start with the interface.

import { subscribe } from "../shell/native/events";
import { directCommands } from "../shell/native/native";
import { errorText } from "../shell/native/ipc";
import type { ToolContent, ToolResult } from "../shell/native/nativeTypes";
import { getWorkspace, useWorkspace } from "../shell/workspace/store";
import { toast } from "../shell/toasts";
import type { Release } from "../shell/native/events";
import type { Capture } from "../shell/serviceTypes";
import { webOrigin } from "./address";
import { callBrowserTab, completeTabCall, sendBrowserAction } from "./calls";
import {
  activeTab,
  browserState,
  currentScope,
  endSharing,
  findTab,
  liveSharedTab,
  setBrowser,
  useBrowser,
  type BrowserShare,
} from "./store";
import { closeTab, openInBrowser } from "./tabs";

export const UNAVAILABLE = "The shared tab is unavailable or loading.";
export const CHANGED = "The tab changed or another action is pending.";
export const DECLINED = "The user declined this action.";
export const UNKNOWN_TOOL = "Unknown browser tool.";
export const NO_LONGER_SHARED = "This tab is no longer shared.";

/** How long the user has to decide, and the latest a decision counts after the request came. */
export const DECIDE_MS = 55_000;
export const APPROVAL_BOUND_MS = 68_000;

export const MAX_SHOT_CHARS = 3_200_000;
export const MAX_SHOTS = 8;
export const MAX_SHOT_BYTES = 8_388_608;

export interface BrowserRequest {
  token: string;
  threadId: string;
  runId: string;
  name: string;
  args: unknown;
}

interface TabMessage {
  type?: unknown;
  id?: unknown;
  token?: unknown;
  data?: unknown;
  error?: unknown;
  url?: unknown;
  title?: unknown;
  loading?: unknown;
  progress?: unknown;
  back?: unknown;
  forward?: unknown;
  key?: unknown;
  message?: unknown;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function handleBrowserEvent(payload: unknown): void {
  if (!payload || typeof payload !== "object") return;
  const message = payload as TabMessage;
  const id = text(message.id);
  if (message.type === "result") {
    completeTabCall(id, text(message.token), text(message.error), message.data ?? null);
    return;
  }
  const tab = findTab(id);
  if (!tab) return;
  if (message.type === "state") {
    const url = text(message.url) || tab.url;
    const error = text(message.error);
    const { share } = browserState();
    if (share?.id === id && (webOrigin(url) !== share.origin || error)) endSharing();
    setBrowser({
      tabs: browserState().tabs.map((entry) =>
        entry.id === id
          ? {
              ...entry,
              url,
              error,
              title: text(message.title),
              back: message.back === true,
              forward: message.forward === true,
              loading: message.loading === true,
              progress: typeof message.progress === "number" ? message.progress : entry.progress,
            }
          : entry,
      ),
    });
    return;
  }
  const scope = currentScope();
  if (scope === undefined || activeTab(scope)?.id !== id) return;
  if (message.type === "key") window.dispatchEvent(new CustomEvent("brindlex:browser-key", { detail: text(message.key) }));
  else if (message.type === "newTab") void openInBrowser(text(message.url));
  else if (message.type === "alert") toast(`${webOrigin(tab.url) || "Browser"} · ${text(message.message)}`);
}

/** Decoded size of Base64 text, from its length and padding. */
const decodedSize = (data: string): number => Math.floor((data.length * 3) / 4) - (data.endsWith("==") ? 2 : data.endsWith("=") ? 1 : 0);

function isJpeg(data: string): boolean {
  let bytes: string;
  try {
    bytes = atob(data);
  } catch {
    return false;
  }
  const n = bytes.length;
  return (
    n >= 5 &&
    bytes.charCodeAt(0) === 0xff &&
    bytes.charCodeAt(1) === 0xd8 &&
    bytes.charCodeAt(2) === 0xff &&
    bytes.charCodeAt(n - 2) === 0xff &&
    bytes.charCodeAt(n - 1) === 0xd9
  );
}

/** Keeps a screenshot for the thread view while its turn runs; false when it was not kept. */
export function keepScreenshot(threadId: string, runId: string, token: string, data: unknown): boolean {
  const turn = getWorkspace().turns[threadId]?.find((entry) => entry.id === runId);
  if (!turn || turn.status !== "running") return false;
  if (typeof data !== "string" || data.length > MAX_SHOT_CHARS) return false;
  const { captures } = browserState();
  const earlier = captures && captures.threadId === threadId && captures.runId === runId ? captures.shots : [];
  if (earlier.some((shot) => shot.id === token)) return false;
  if (!isJpeg(data)) return false;
  const shots: Capture[] = [...earlier.slice(-(MAX_SHOTS - 1)), { kind: "browserShot", id: token, position: turn.items.length, image: data }];
  let total = shots.reduce((sum, shot) => sum + decodedSize(shot.image), 0);
  while (total > MAX_SHOT_BYTES && shots.length > 0) total -= decodedSize((shots.shift() as Capture).image);
  setBrowser({ captures: { threadId, runId, shots } });
  return true;
}

function matches(share: BrowserShare | undefined, request: BrowserRequest): boolean {
  const now = browserState().share;
  return !!share && !!share.runId && now === share && request.threadId === share.threadId && request.runId === share.runId && !!liveSharedTab(share);
}

/** Asks the user to allow one click or fill; declined after 55 s, or at the request's 68 s bound. */
function askApproval(details: Omit<NonNullable<ReturnType<typeof browserState>["confirm"]>, "decide">, arrived: number): Promise<boolean> {
  return new Promise((resolve) => {
    let settled = false;
    const wait = Math.max(0, Math.min(DECIDE_MS, arrived + APPROVAL_BOUND_MS - Date.now()));
    const timer = setTimeout(() => decide(false), wait);
    function decide(allowed: boolean) {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (browserState().confirm?.decide === decide) setBrowser({ confirm: undefined });
      resolve(allowed);
    }
    setBrowser({ confirm: { ...details, decide } });
  });
}

interface Target {
  label?: unknown;
  element?: unknown;
  destination?: unknown;
}

export async function performSharedTabTool(request: BrowserRequest, arrived = Date.now()): Promise<ToolContent> {
  const share = browserState().share;
  const tab = share ? findTab(share.id) : undefined;
  if (!share || !tab || !matches(share, request) || tab.loading || browserState().confirm) throw new Error(UNAVAILABLE);
  const args = (request.args && typeof request.args === "object" ? request.args : {}) as Record<string, unknown>;
  const origin = share.origin;
  let data: unknown;
  switch (request.name) {
    case "read_page":
    case "screenshot":
    case "diagnostics":
      data = await callBrowserTab(share.id, request.name === "read_page" ? "read" : request.name, { origin });
      break;
    case "scroll":
      data = await callBrowserTab(share.id, "scroll", { origin, delta: args.delta });
      break;
    case "click":
    case "fill": {
      const target = ((await callBrowserTab<Target>(share.id, "target", { origin, ref: args.ref })) ?? {}) as Target;
      if (!matches(share, request) || browserState().confirm) throw new Error(CHANGED);
      const allowed = await askApproval(
        {
          name: request.name,
          label: text(target.label) || text(target.element),
          destination: text(target.destination),
          ...(request.name === "fill" ? { value: text(args.value) } : {}),
        },
        arrived,
      );
      if (!allowed || !matches(share, request)) throw new Error(DECLINED);
      data = await callBrowserTab(share.id, request.name, { origin, ref: args.ref, value: args.value });
      break;
    }
    default:
      throw new Error(UNKNOWN_TOOL);
  }
  if (!matches(share, request)) throw new Error(NO_LONGER_SHARED);
  if (request.name === "screenshot") {
    const image = text(data);
    keepScreenshot(request.threadId, request.runId, request.token, image);
    return { type: "image", mimeType: "image/jpeg", data: image };
  }
  return { type: "text", text: JSON.stringify(data ?? null) };
}

export async function answerBrowserRequest(request: BrowserRequest): Promise<void> {
  const arrived = Date.now();
  let result: ToolResult;
  try {
    if (request.name === "start_preview") {
      const { startPreview } = await import("./preview");
      result = { content: [{ type: "text", text: await startPreview(request.threadId, request.runId, request.args) }] };
    } else {
      result = { content: [await performSharedTabTool(request, arrived)] };
    }
  } catch (failure) {
    result = { isError: true, content: [{ type: "text", text: errorText(failure) }] };
  }
  await directCommands.browserReply(request.token, result).catch(() => undefined);
}

/** Closes tabs of scopes and projects that went away, and drops their preview addresses. */
function pruneScopes(): void {
  const { projects, threads } = getWorkspace();
  const scopes = new Set<string>([...projects.map((p) => p.path), ...threads.flatMap((t) => (t.worktree ? [t.worktree.path] : []))]);
  const ids = new Set(projects.map((p) => p.id));
  for (const tab of browserState().tabs) if ((tab.project !== "" && !ids.has(tab.project)) || !scopes.has(tab.scope)) closeTab(tab.id);
  const previews = browserState().previews;
  if (Object.keys(previews).some((scope) => !scopes.has(scope)))
    setBrowser({ previews: Object.fromEntries(Object.entries(previews).filter(([scope]) => scopes.has(scope))) });
}

function endDeadShare(): void {
  const { share } = browserState();
  if (share && !liveSharedTab(share)) endSharing();
}

export async function startBrowserBridge(): Promise<Release> {
  await sendBrowserAction("app", "reset").catch(() => undefined);
  const stopWorkspace = useWorkspace.subscribe((state, previous) => {
    if (state.projects !== previous.projects || state.threads !== previous.threads) pruneScopes();
    endDeadShare();
  });
  const stopBrowser = useBrowser.subscribe((state, previous) => {
    if (state.share && (state.tabs !== previous.tabs || state.active !== previous.active)) endDeadShare();
  });
  const listening = [
    subscribe("browser://event", (event) => handleBrowserEvent(event.payload)),
    subscribe("browser://request", (event) => void answerBrowserRequest(event.payload)),
  ];
  const releases = await Promise.all(listening);
  return () => {
    stopWorkspace();
    stopBrowser();
    endSharing();
    for (const release of releases) release();
  };
}
