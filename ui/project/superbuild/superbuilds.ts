// Superbuilds of a project: checking a saved build, the folder it runs in, starting and stopping
// its run (one per project, kept in the store's `buildRuns`), and drafting a script with the
// lightweight model. Output intake and the run's end live with the agent events
// (ui/shell/superbuild/superbuildRun.ts); the views only call what is here.

import { runLightweightPrompt } from "../helper";
import { BUILD_PREFIX, type BuildRunRecord } from "../../shell/superbuild/superbuildRun";
import { finishBuildRun } from "../../shell/superbuild/superbuildRun";
import { shellFolder, threadRoot } from "../../shell/workspace/threadState";
import { newId } from "../../shell/workspace/ids";
import { errorText } from "../../shell/native/ipc";
import { native } from "../../shell/native/native";
import type { TurnRequest } from "../../shell/native/nativeTypes";
import { isValidRelativePath, joinWorkspacePath } from "../../shell/paths";
import { platformWord } from "../../shell/platformWords";
import type { Project, Superbuild, Thread } from "../../shell/workspace/records";
import { activeThread, currentProject, isBuildActive } from "../../shell/workspace/selectors";
import { getWorkspace, setWorkspace } from "../../shell/workspace/store";
import { toastError } from "../../shell/toasts";

export const NAME_LIMIT = 52;
export const SCRIPT_LIMIT = 20_000;
export const GOAL_LIMIT = 2_400;

export const TEXTS = {
  name: "Enter a name up to 52 characters.",
  nameTaken: "That name is already in use here.",
  noScript: "Add a command to run.",
  plainScript: "Use a plain Bash script under 20,000 characters.",
  targetChanged: "The active project or thread changed. Check the deployment target.",
  checkFolder: "Check the deployment folder.",
  folderChanged: "The deployment folder changed. Check the deployment target.",
  running: "A Superbuild is already running in this project.",
  noDraft: "No usable script returned. Try a more specific request.",
  stopFailed: "Couldn't stop Superbuild",
} as const;

// C0 controls but tab and line feed, DEL, and the bidirectional embeddings and isolates.
const UNSAFE_SCRIPT = /[\u0000-\u0008\u000b-\u001f\u007f\u202a-\u202e\u2066-\u2069]/;

const sameFolder = (a: string | undefined, b: string | undefined) => (a || undefined) === (b || undefined);

/** The first rule the build breaks against the project's list, or nothing. */
export function validateSuperbuild(build: Pick<Superbuild, "id" | "name" | "script" | "folder">, list: readonly Superbuild[]): string | undefined {
  const name = build.name.trim();
  if (name === "" || name.length > NAME_LIMIT) return TEXTS.name;
  const lower = name.toLowerCase();
  if (list.some((other) => other.id !== build.id && sameFolder(other.folder, build.folder) && other.name.trim().toLowerCase() === lower)) return TEXTS.nameTaken;
  if (build.script.trim() === "") return TEXTS.noScript;
  if (build.script.length > SCRIPT_LIMIT || UNSAFE_SCRIPT.test(build.script)) return TEXTS.plainScript;
  return undefined;
}

export type BuildStatus = BuildRunRecord["status"];

export function projectRun(projectId: string, state = getWorkspace()): BuildRunRecord | undefined {
  return state.buildRuns[projectId] as BuildRunRecord | undefined;
}

/**
 * The folder a build runs in. With a thread: its root (worktree or project) for a workspace-wide
 * build, else the thread's folder path; without one: the project path, joined with the folder
 * unless the build is workspace-wide. Nothing when that folder cannot be named.
 */
export function runFolder(project: Project, thread: Thread | undefined, build: Pick<Superbuild, "workspace">, folder?: string): string | undefined {
  if (thread) return build.workspace ? threadRoot(thread, project) : shellFolder(thread, project);
  if (build.workspace || !folder) return project.path;
  return isValidRelativePath(folder) ? joinWorkspacePath(project.path, folder) : undefined;
}

/** Starts a saved build; a text means it did not start. */
export function startSuperbuild(project: Project, thread: Thread | undefined, build: Superbuild, folder?: string): string | undefined {
  const invalid = validateSuperbuild(build, project.superbuilds ?? []);
  if (invalid) return invalid;
  const state = getWorkspace();
  const current = currentProject(state);
  if (!current || current.id !== project.id || current.path !== project.path || activeThread(state)?.id !== thread?.id) return TEXTS.targetChanged;
  if (folder !== undefined && (thread !== undefined || !(project.folders ?? []).some((entry) => entry.path === folder))) return TEXTS.checkFolder;
  const used = thread ? thread.folder : folder;
  const cwd = runFolder(project, thread, build, folder);
  if (!cwd || (!build.workspace && !sameFolder(build.folder, used))) return TEXTS.checkFolder;
  if (thread) {
    const now = state.threads.find((entry) => entry.id === thread.id);
    if (!now || now.projectId !== project.id || runFolder(project, now, build) !== cwd) return TEXTS.folderChanged;
  }
  if (isBuildActive(state.buildRuns[project.id])) return TEXTS.running;

  const run: BuildRunRecord = { id: newId(), cwd, name: build.name.trim(), output: "", status: "Running" };
  setWorkspace({ buildRuns: { ...state.buildRuns, [project.id]: run } });
  const request: TurnRequest = {
    threadId: BUILD_PREFIX + project.id,
    runId: run.id,
    provider: "superbuild",
    cwd,
    prompt: build.script,
    access: "auto",
    deploymentTargets: build.targets ?? [],
  };
  if (!build.workspace && used && !thread?.worktree) request.workspace = { root: project.path, folder: used };
  native.agentSend(request).catch((failure) => finishBuildRun(project.id, run.id, { code: 1, stderr: errorText(failure) }));
  return undefined;
}

function setStatus(projectId: string, runId: string, from: BuildStatus, to: BuildStatus): boolean {
  const state = getWorkspace();
  const run = projectRun(projectId, state);
  if (!run || run.id !== runId || run.status !== from) return false;
  setWorkspace({ buildRuns: { ...state.buildRuns, [projectId]: { ...run, status: to } } });
  return true;
}

/** Asks a running build to stop; its exit event finishes it, a failed stop leaves it running. */
export async function stopSuperbuild(projectId: string): Promise<void> {
  const run = projectRun(projectId);
  if (!run || run.status !== "Running" || !setStatus(projectId, run.id, "Running", "Stopping")) return;
  let found = false;
  try {
    found = await native.agentStop(BUILD_PREFIX + projectId, run.id);
  } catch (failure) {
    toastError(TEXTS.stopFailed, failure);
  }
  if (!found) setStatus(projectId, run.id, "Stopping", "Running");
}

/** The names a draft may see: the folder's own configuration files, never their contents. */
const CONFIG_NAMES = new Set(
  ["package.json", "wrangler.toml", "wrangler.json", "wrangler.jsonc", "vercel.json", "firebase.json", "netlify.toml", "fly.toml", "dockerfile", "cargo.toml", "pyproject.toml", "makefile", "go.mod", "railway.json", "render.yaml"],
);
const LOCK_ENDINGS = ["lock", "lock.json", "lock.yaml", "lockb"];

export function isDraftConfig(name: string): boolean {
  const lower = name.toLowerCase();
  return CONFIG_NAMES.has(lower) || LOCK_ENDINGS.some((ending) => lower.endsWith(ending));
}

export function draftInstruction(): string {
  return (
    'Draft a Superbuild script from the requested goal. Output {"script":"..."} containing only a short ' +
    platformWord("draftedScript") +
    " using one step per line. The runner already enables errexit and pipefail. Include the actual target CLI as the last deployment or release step. Use installed CLIs and environment variables for credentials. No inline tokens, remote shell downloads or interactive login. Do not invent account IDs. Fail clearly if a required variable is missing."
  );
}

/** The model's answer as a script: an object with a plain `script`, line feeds only, trimmed. */
export function draftedScript(answer: unknown): string {
  const script = answer !== null && typeof answer === "object" && !Array.isArray(answer) ? (answer as { script?: unknown }).script : undefined;
  if (typeof script !== "string" || script.trim() === "" || script.includes("```")) throw new Error(TEXTS.noDraft);
  return script.replace(/\r\n?/g, "\n").trim();
}

/** A script for the goal from the lightweight model; the folder's file names go along. */
export async function draftSuperbuild(folder: string, goal: string, name: string): Promise<string> {
  let configs: string[] = [];
  try {
    const entries = await native.fsList(folder, folder, false, null);
    configs = entries.filter((entry) => !entry.isDir && !entry.ignored && isDraftConfig(entry.name)).map((entry) => entry.name).slice(0, 36);
  } catch {
    configs = [];
  }
  return draftedScript(await runLightweightPrompt(draftInstruction(), { name, goal, configs }));
}
