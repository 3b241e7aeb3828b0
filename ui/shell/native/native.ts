// The native command wrapper: one method per command, passing its arguments under the keys the
// dispatcher decodes and answering the command's own answer type (nativeTypes.ts). `native`
// holds the 69 methods panels call through the wrapper; `directCommands` the 15 that the
// sign-in client, update notices, browser and electrical modules invoke themselves.

import { invoke, WithRawText } from "./ipc";
import type { AnswerOf, BrowserAction, CommandName, Control, EeJob, EeTool, RequestOf, Screenshot, ToolResult, TurnRequest } from "./nativeTypes";
import type { EeToolPaths, ProviderId } from "../workspace/records";

/** Invokes one command with its request; the answer has the command's answer type. */
export function call<C extends CommandName>(command: C, request: RequestOf<C>): Promise<AnswerOf<C>> {
  return invoke<AnswerOf<C>>(command, request);
}

/** The same with the member `key` sent raw after the other arguments (see `WithRawText`). */
function callWithRawText<C extends CommandName, K extends keyof RequestOf<C> & string>(
  command: C,
  request: Omit<RequestOf<C>, K>,
  key: K,
  text: RequestOf<C>[K] & string,
): Promise<AnswerOf<C>> {
  return invoke<AnswerOf<C>>(command, new WithRawText(request, key, text));
}

export const native = {
  // Application core and the shell.
  storeRead: (name: string) => call("store_read", { name }),
  // A thread file's latest turns before the turn at `before` (the end when absent), at most
  // `count` and, past the first, `bytes` long; with where they start, how many turns the file
  // holds and its version (null: no file).
  storeReadLatest: (name: string, count: number, before?: number, bytes?: number) =>
    call("store_read_latest", { name, count, before, bytes }),
  // The text goes raw after the name: a transcript of many megabytes is neither escaped here
  // nor parsed as JSON on the native side.
  storeWrite: (name: string, data: string) => callWithRawText("store_write", { name }, "data", data),
  storeDelete: (name: string) => call("store_delete", { name }),
  usageHistory: (ids: string[]) => call("usage_history", { ids }),
  homeDir: () => call("home_dir", {}),
  envCheck: (claudeBin?: string, agyBin?: string, codexBin?: string) => call("env_check", { claudeBin, agyBin, codexBin }),
  listApps: () => call("list_apps", {}),
  openWith: (app: string, path: string) => call("open_with", { app, path }),
  reveal: (path: string) => call("reveal", { path }),
  openPath: (path: string) => call("open_path", { path }),
  openUrl: (url: string) => call("open_url", { url }),

  // Agent sessions.
  agentSend: (req: TurnRequest) => call("agent_send", { req }),
  agentStop: (threadId: string, runId?: string) => call("agent_stop", { threadId, runId }),
  agentControl: (threadId: string, runId: string, control: Control) => call("agent_control", { threadId, runId, control }),
  oneshot: (
    provider: ProviderId,
    model: string | undefined,
    prompt: string,
    input: string,
    cwd?: string,
    binary?: string,
    forTitle?: boolean,
  ) => call("agent_oneshot", { provider, model, prompt, input, cwd, binary, forTitle }),
  codexInfo: (binary: string, usage: boolean) => call("codex_info", { binary, usage }),
  claudeModels: (binary: string) => call("claude_models", { binary }),
  agyUsage: (binary: string) => call("agy_usage", { binary }),
  agyModels: (binary: string) => call("agy_models", { binary }),
  screenshotRead: (image: Screenshot) => call("screenshot_read", { image: { path: image.path, digest: image.digest } }),
  screenshotPreview: (path: string) => call("screenshot_preview", { path }),

  // Project files, terminals and project tools.
  fsList: (root: string, dir: string, showIgnored: boolean, folders: string[] | null) =>
    call("fs_list", { root, dir, showIgnored, folders }),
  fsIndex: (root: string, folders: string[] | null) => call("fs_index", { root, folders }),
  fsImage: (root: string, path: string) => call("fs_image", { root, path }),
  fsRead: (path: string, root: string) => call("fs_read", { path, root }),
  fsSave: (root: string, path: string, expected: string, text: string) => call("fs_save", { root, path, expected, text }),
  fsExists: (path: string) => call("fs_exists", { path }),
  fsMkdir: (path: string) => call("fs_mkdir", { path }),
  fsTrash: (root: string, path: string) => call("fs_trash", { root, path }),
  fsRename: (root: string, from: string, to: string) => call("fs_rename", { root, from, to }),
  fsNew: (root: string, path: string, isDir: boolean) => call("fs_write_new", { root, path, isDir }),
  workspaceFolders: (root: string) => call("workspace_folders", { root }),
  workspaceFolder: (root: string, path: string, create = false) => call("workspace_folder", { root, path, create }),
  ptySpawn: (id: string, cwd: string, cols: number, rows: number, command?: string) =>
    call("pty_spawn", { id, cwd, cols, rows, command }),
  ptyWrite: (id: string, data: string) => call("pty_write", { id, data }),
  ptyResize: (id: string, cols: number, rows: number) => call("pty_resize", { id, cols, rows }),
  ptyKill: (id: string) => call("pty_kill", { id }),
  /** The terminal has parsed `bytes` more of the session's output (flow control). */
  ptyAck: (id: string, bytes: number) => call("pty_ack", { id, bytes }),
  deploymentScan: (root: string, folders: string[]) => call("deployment_scan", { root, folders }),
  projectMigrations: (root: string, folder: string | undefined, compare = false) =>
    call("project_migrations", { root, folder, compare }),

  // Git and GitHub.
  gitStatus: (cwd: string) => call("git_status", { cwd }),
  gitDiff: (cwd: string, path: string | null, staged: boolean, untracked = false) =>
    call("git_diff", { cwd, path, staged, untracked }),
  gitShow: (cwd: string, sha: string) => call("git_show", { cwd, sha }),
  gitStage: (cwd: string, paths: string[]) => call("git_stage", { cwd, paths }),
  gitUnstage: (cwd: string, paths: string[]) => call("git_unstage", { cwd, paths }),
  gitDiscard: (cwd: string, tracked: string[], untracked: string[]) => call("git_discard", { cwd, tracked, untracked }),
  gitCommit: (cwd: string, message: string, amend = false) => call("git_commit", { cwd, message, amend }),
  gitPush: (cwd: string) => call("git_push", { cwd }),
  gitPull: (cwd: string) => call("git_pull", { cwd }),
  gitFetch: (cwd: string) => call("git_fetch", { cwd }),
  gitBranches: (cwd: string) => call("git_branches", { cwd }),
  gitCheckout: (cwd: string, branch: string, create = false, remote = false) =>
    call("git_checkout", { cwd, branch, create, remote }),
  gitLog: (cwd: string, limit = 100) => call("git_log", { cwd, limit }),
  gitInit: (cwd: string) => call("git_init", { cwd }),
  gitStash: (cwd: string, pop: boolean) => call("git_stash", { cwd, pop }),
  worktreeAdd: (cwd: string, path: string, branch: string, base?: string) =>
    call("git_worktree_add", { cwd, path, branch, base }),
  worktreeRemove: (cwd: string, path: string, force = false) => call("git_worktree_remove", { cwd, path, force }),
  gitClone: (url: string, dest: string) => call("git_clone", { url, dest }),
  gitBranchSummary: (cwd: string) => call("git_branch_summary", { cwd }),
  ghAuth: () => call("gh_auth", {}),
  ghPrView: (cwd: string) => call("gh_pr_view", { cwd }),
  ghPrCreate: (cwd: string, title: string, body: string, draft: boolean, base?: string) =>
    call("gh_pr_create", { cwd, title, body, draft, base }),
  ghPrMerge: (cwd: string, method: string) => call("gh_pr_merge", { cwd, method }),
  ghRepoCreate: (cwd: string, name: string, isPrivate: boolean) => call("gh_repo_create", { cwd, name, private: isPrivate }),
  ghRepoList: () => call("gh_repo_list", {}),
  ghPrList: (cwd: string) => call("gh_pr_list", { cwd }),
  ghPrCheckout: (cwd: string, number: number) => call("gh_pr_checkout", { cwd, number }),
};

export type NativeCommands = typeof native;

/** Commands the owning modules invoke without the wrapper object; typed here all the same. */
export const directCommands = {
  /** null reads the token, "" deletes it, any other text stores it. */
  accountSession: (save: string | null) => call("account_session", { save }),
  /** No version checks; a version installs that release (the one the last check offered). */
  appUpdate: (install?: string) => call("app_update", { install }),
  updateHarness: (name: string) => call("update_harness", { name }),
  browserAction: (action: BrowserAction) => call("browser_action", { action }),
  browserReply: (token: string, result: ToolResult) => call("browser_reply", { token, result }),
  previewReady: (port: number) => call("preview_ready", { port }),
  eeRead: (root: string, path: string) => call("ee_read", { root, path }),
  eeTools: (config: EeToolPaths) => call("ee_tools", { config }),
  eeInstall: (config: EeToolPaths, only: EeTool | null, allowBrew: boolean) => call("ee_install", { config, only, allowBrew }),
  eeStop: (id: string) => call("ee_stop", { id }),
  eeScan: (root: string) => call("ee_scan", { root }),
  eeRun: (job: EeJob) => call("ee_run", { job }),
  eeExport: (root: string, name: string, text: string) => call("ee_export", { root, name, text }),
  eeModel: (directory: string, name: string) => call("ee_model", { directory, name }),
  /** Opens a project's board, schematic or project file in the KiCad beside the configured kicad-cli. */
  eeOpenKicad: (config: EeToolPaths, root: string, path: string) => call("ee_open_kicad", { config, root, path }),
};
