// A small workspace with one project, a Claude Code thread whose turn is running, and a loaded
// tab shown in the browser panel; and a stand-in for the native tabs that records every action.

import { vi } from "vitest";
import { directCommands } from "../shell/native/native";
import { resetWorkspace, setWorkspace, getWorkspace } from "../shell/workspace/store";
import { thread, turn } from "../shell/testing/fixtures";
import { makeProject } from "../shell/testing/workspace";
import type { Turn } from "../shell/workspace/turnRecords";
import { handleBrowserEvent } from "./bridge";
import { resetBrowser, setBrowser, type BrowserTab } from "./store";

export const SCOPE = "/work/p";
export const ORIGIN = "http://127.0.0.1:5173";

export interface SentAction {
  id: string;
  op: string;
  token?: string;
  [key: string]: unknown;
}

export function browserTab(fields: Partial<BrowserTab> = {}): BrowserTab {
  return { scope: SCOPE, project: "p", id: "tab1", url: `${ORIGIN}/`, title: "App", loading: false, progress: 1, back: false, forward: false, error: "", zoom: 1, width: 0, ...fields };
}

/** The workspace and browser of a running Claude Code turn "r1" in thread "t" with tab1 shown. */
export function sharedWorkspace(options: { provider?: "claude" | "codex" | "antigravity"; share?: boolean; turn?: Partial<Turn> } = {}): void {
  resetWorkspace();
  resetBrowser();
  const provider = options.provider ?? "claude";
  setWorkspace({
    projects: [makeProject("p")],
    threads: [thread({ id: "t", projectId: "p", provider }), thread({ id: "u", projectId: "p", provider })],
    activeThreadId: "t",
    turns: { t: [turn({ id: "r1", status: "running", provider, access: "edits", items: [{ kind: "text", id: "m:0", text: "Looking" }], ...options.turn })] },
  });
  setWorkspace({ ui: { ...getWorkspace().ui, right: true, rightTab: "browser", zen: false } });
  setBrowser({ tabs: [browserTab()], active: { [SCOPE]: "tab1" } });
  if (options.share !== false) setBrowser({ share: { id: "tab1", threadId: "t", provider, origin: ORIGIN, runId: "r1" } });
}

/** Records browser actions and replies; `answer` sends a tab's result for a recorded action. */
export function fakeTabs() {
  const sent: SentAction[] = [];
  const replies: { token: string; result: unknown }[] = [];
  vi.spyOn(directCommands, "browserAction").mockImplementation(async (action) => {
    sent.push(action as SentAction);
    return null;
  });
  vi.spyOn(directCommands, "browserReply").mockImplementation(async (token, result) => {
    replies.push({ token, result });
    return null;
  });
  const last = (op: string) => [...sent].reverse().find((action) => action.op === op);
  const answer = (op: string, data: unknown, error = "") => {
    const action = last(op);
    if (!action) throw new Error(`no ${op} was sent`);
    handleBrowserEvent({ type: "result", id: action.id, token: action.token, data, error });
  };
  return { sent, replies, last, answer };
}

/** Base64 of bytes that start and end as given, `size` bytes in all. */
export function imageData(size: number, head = [0xff, 0xd8, 0xff], tail = [0xff, 0xd9]): string {
  const bytes = Buffer.alloc(size, 0x41);
  Buffer.from(head).copy(bytes, 0);
  Buffer.from(tail).copy(bytes, size - tail.length);
  return bytes.toString("base64");
}
