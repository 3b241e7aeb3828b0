// The format of state.json (version 5): reading a checked file into store fields, migrating
// older versions on the way, and writing the store back. Fields this version does not know are
// carried through unchanged inside projects, threads, settings and layout.

import { defaultLayout, defaultSettings } from "./defaults";
import { isValidRelativePath } from "../paths";
import { isAccessLevel } from "../providers";
import type { Allowance, Project, ProviderUsage, ProviderId, Settings, Thread, UiLayout } from "./records";
import { isObject, isWorkspaceFile } from "./workspaceCheck";

export const WORKSPACE_VERSION = 5;
export const UNRECOGNIZED_WORKSPACE = "Unrecognized workspace format";

/** The store fields state.json holds. */
export interface WorkspaceFields {
  projects: Project[];
  threads: Thread[];
  settings: Settings;
  ui: UiLayout;
  usage: Partial<Record<ProviderId, ProviderUsage>>;
  activeThreadId?: string;
  activeProjectId?: string;
}

export type ReadOutcome = { ok: true; fields: WorkspaceFields } | { ok: false; error: string };

const ALLOWANCE_KEY = /^[A-Za-z0-9_-]{43}$/;

function isAllowance(value: unknown): value is Allowance {
  return (
    isObject(value) &&
    typeof value.label === "string" &&
    typeof value.key === "string" &&
    ALLOWANCE_KEY.test(value.key) &&
    (value.provider === "claude" || value.provider === "codex") &&
    (value.access === "auto" || value.access === "edits") &&
    (value.folder === undefined || value.folder === "" || isValidRelativePath(value.folder))
  );
}

function isToolPath(value: unknown): boolean {
  return typeof value === "string" && (value === "" || value.startsWith("/"));
}

function readSettings(stored: unknown, old: boolean): Settings {
  const settings = { ...defaultSettings(), ...(isObject(stored) ? stored : {}) } as Settings;
  settings.eeAutoInstall = settings.eeAutoInstall === true;
  const tools: unknown = settings.eeTools;
  if (tools !== undefined && !(isObject(tools) && isToolPath(tools.kicad) && isToolPath(tools.router) && isToolPath(tools.freerouting))) {
    delete settings.eeTools;
  }
  // Versions before 5 had no "auto" level and their "edits"/"full" meant something looser.
  if (!isAccessLevel(settings.access) || (old && settings.access !== "plan")) settings.access = "auto";
  return settings;
}

// The parsed file is ours alone, so records are repaired in place instead of copied: with
// thousands of threads the copies would cost more than the checks.
function readProject(stored: Record<string, unknown>): Project {
  const project = stored as unknown as Project & Record<string, unknown>;
  if (!(project.defaultAccess === "plan" || project.defaultAccess === "edits" || project.defaultAccess === "auto")) {
    delete project.defaultAccess;
  }
  const allowances: unknown = project.allowances;
  if (Array.isArray(allowances)) {
    if (!allowances.every((entry) => isAllowance(entry))) project.allowances = allowances.filter(isAllowance);
  } else {
    delete project.allowances;
  }
  return project;
}

function readThread(stored: Record<string, unknown>, old: boolean): Thread {
  const thread = stored as unknown as Thread & Record<string, unknown>;
  if (thread.access === undefined || (old && thread.access === "full")) thread.access = "auto";
  if (old && Array.isArray(thread.queue)) {
    thread.queue = thread.queue.map((item) => (item.access === "full" ? { ...item, access: "auto" } : item));
  }
  if (thread.sessions === undefined) thread.sessions = {};
  if (thread.status === "running") thread.status = "idle";
  thread.queuePaused = Array.isArray(thread.queue) && thread.queue.length > 0;
  if (thread.queueWorker && !thread.question) {
    delete thread.delegatedBy;
    delete thread.queueWorker;
  }
  return thread;
}

/**
 * Reads a parsed state.json (null: no file yet), repairing its records in place. A version
 * above this one is refused like a damaged file: saving it back as version 5 would throw away
 * what a newer release wrote.
 */
export function readWorkspace(value: unknown): ReadOutcome {
  const file = value === null ? { projects: [], threads: [] } : value;
  if (!isWorkspaceFile(file)) return { ok: false, error: UNRECOGNIZED_WORKSPACE };
  const version = file.v;
  if (version !== undefined && (typeof version !== "number" || Number.isNaN(version) || version > WORKSPACE_VERSION)) {
    return { ok: false, error: UNRECOGNIZED_WORKSPACE };
  }
  const old = version === undefined || version < WORKSPACE_VERSION;
  const ui = { ...defaultLayout(), ...(isObject(file.ui) ? file.ui : {}), right: false, rightTab: "files" } as UiLayout;
  const fields: WorkspaceFields = {
    projects: file.projects.map(readProject),
    threads: file.threads.map((thread) => readThread(thread, old)),
    settings: readSettings(file.settings, old),
    ui,
    usage: isObject(file.usage) ? (file.usage as WorkspaceFields["usage"]) : {},
    activeThreadId: typeof file.activeThreadId === "string" ? file.activeThreadId : undefined,
    activeProjectId: typeof file.activeProjectId === "string" ? file.activeProjectId : undefined,
  };
  return { ok: true, fields };
}

/** The compact JSON text of state.json for the given store fields. */
export function workspaceText(fields: WorkspaceFields): string {
  return JSON.stringify({
    v: WORKSPACE_VERSION,
    projects: fields.projects,
    threads: fields.threads.map((thread) => (thread.status === "running" ? { ...thread, status: "idle" } : thread)),
    settings: fields.settings,
    ui: { ...fields.ui, right: false, rightTab: "files" },
    usage: fields.usage,
    activeThreadId: fields.activeThreadId,
    activeProjectId: fields.activeProjectId,
  });
}
