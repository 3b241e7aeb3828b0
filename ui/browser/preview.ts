// The preview starter: an agent's `start_preview` becomes a development server in one of the
// interface's terminals, after the user agreed, and the agent gets its loopback address once
// the port answers HTTP. A live server of the same folder is reused without asking.

import { directCommands } from "../shell/native/native";
import { askConfirm } from "../shell/services";
import { activeThread, currentFolder, currentRoot } from "../shell/workspace/selectors";
import { getWorkspace, setWorkspace } from "../shell/workspace/store";
import type { TerminalRecord, TerminalSessions } from "../shell/serviceTypes";
import { service } from "../shell/slots";
import { notePreviewOrigins } from "./tabs";

export const NOT_CURRENT = "Open the active project thread to start a preview.";
export const INVALID = "Invalid project preview request.";
export const ALREADY_STARTING = "A preview is already starting for this folder.";
export const STOPPING = "This server is stopping. Try again shortly.";
export const NOT_RESPONDING = "The existing preview is not responding. Check its terminal or close it before retrying.";
export const DECLINED = "Preview launch declined. Do not start another server.";
export const EXPIRED = "Preview request expired.";
export const NO_PREVIEW = "No working preview returned. Check the Brindlex terminal for startup errors.";

export const CONFIRM_MS = 45_000;
export const POLL_MS = 400;
export const READY_MS = 30_000;

export interface PreviewLaunch {
  cwd: string;
  port: number;
  script: string;
  command: string;
}

const COMMAND = /^(?:npm run dev --|pnpm run dev|yarn dev|bun run dev) --host(?:name)? 127\.0\.0\.1 --port (\d+)(?: --strictPort)?$/;

/** The planned launch when it stays inside the scope and runs exactly the dev script on its port. */
export function checkLaunch(launch: unknown, scope: string): PreviewLaunch | undefined {
  if (!launch || typeof launch !== "object") return undefined;
  const { cwd, port, script, command } = launch as Record<string, unknown>;
  if (typeof cwd !== "string" || (cwd !== scope && !cwd.startsWith(`${scope}/`)) || cwd.split("/").includes("..")) return undefined;
  if (typeof port !== "number" || !Number.isInteger(port) || port < 1024 || port > 65535) return undefined;
  if (typeof script !== "string" || typeof command !== "string") return undefined;
  const digits = COMMAND.exec(command)?.[1];
  if (digits !== String(port)) return undefined;
  return { cwd, port, script, command };
}

const starting = new Set<string>();

/** The terminals the servers run in, the terminal area's own. */
function terminals(): TerminalSessions {
  const sessions = service("terminals");
  if (!sessions) throw new Error("The terminals are not registered.");
  return sessions;
}

const live = (term: TerminalRecord | undefined): boolean => !!term && !term.exited && !term.stopping;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function ready(port: number): Promise<boolean> {
  try {
    return (await directCommands.previewReady(port)) === true;
  } catch {
    return false;
  }
}

export async function startPreview(threadId: string, runId: string, launch: unknown): Promise<string> {
  const arrived = Date.now();
  const begin = getWorkspace();
  const scope = currentFolder(begin);
  const workspace = currentRoot(begin);
  const current = () => {
    const state = getWorkspace();
    const thread = activeThread(state);
    if (!thread || thread.id !== threadId || currentFolder(state) !== scope || currentRoot(state) !== workspace) return false;
    const turns = state.turns[threadId] ?? [];
    const turn = turns[turns.length - 1];
    return (
      !!turn &&
      turn.id === runId &&
      turn.status === "running" &&
      !turn.shell &&
      turn.access !== "plan" &&
      (turn.provider === "claude" || turn.provider === "codex" || turn.provider === "antigravity")
    );
  };
  if (scope === undefined || workspace === undefined || !current()) throw new Error(NOT_CURRENT);
  const plan = checkLaunch(launch, scope);
  if (!plan) throw new Error(INVALID);
  if (starting.has(plan.cwd)) throw new Error(ALREADY_STARTING);
  starting.add(plan.cwd);
  try {
    const previews = terminals().get().terms.filter((term) => term.previewPort !== undefined && term.cwd === plan.cwd);
    if (previews.some((term) => term.stopping)) throw new Error(STOPPING);
    const running = previews.find(live);
    if (running) {
      const port = running.previewPort as number;
      if ((await ready(port)) && live(terminals().find(running.id))) return answer(scope, port);
      throw new Error(NOT_RESPONDING);
    }
    const agreed = await askConfirm(
      `Run the project's dev script (${plan.script}) and any package hooks in ${plan.cwd}?\n\n${plan.command}\n\nThis runs project code locally. Stop it from Dev servers in the toolbar or close its terminal tab.`,
      { title: "Start development server?", okLabel: "Start server", cancelLabel: "Cancel" },
    );
    if (!agreed) throw new Error(DECLINED);
    if (!current() || Date.now() - arrived > CONFIRM_MS) throw new Error(EXPIRED);
    const id = terminals().create(plan.cwd, plan.command, workspace, plan.port);
    const state = getWorkspace();
    setWorkspace({ panelExpanded: state.panelExpanded ? false : state.panelExpanded, ui: { ...state.ui, terminal: true, zen: false } });
    const started = Date.now();
    while (Date.now() - started < READY_MS && live(terminals().find(id))) {
      await sleep(POLL_MS);
      if (live(terminals().find(id)) && (await ready(plan.port)) && live(terminals().find(id))) return answer(scope, plan.port);
    }
    throw new Error(NO_PREVIEW);
  } finally {
    starting.delete(plan.cwd);
  }
}

function answer(scope: string, port: number): string {
  const address = `http://127.0.0.1:${port}`;
  notePreviewOrigins(scope, address);
  return address;
}
