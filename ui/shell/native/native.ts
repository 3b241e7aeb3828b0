// The native command wrapper: one method per command, passing its arguments under the keys the
// dispatcher decodes. `native` holds the 69 methods panels call through the wrapper;
// `directCommands` the 15 that the sign-in client, update notices, browser and electrical
// modules invoke themselves. Results the shell does not read are left `unknown` for the
// owning module to narrow.

import { invoke, WithRawText } from "./ipc";
import type {
  AgyModelPair,
  AppEntry,
  ClaudeModel,
  CodexInfo,
  Control,
  EeConfig,
  GhAuth,
  GitStatus,
  LatestTurnsAnswer,
  Screenshot,
  ScreenshotPreview,
  ToolProbe,
  TurnRequest,
  UsageHistory,
  WorkspaceFolderRecord,
} from "./nativeTypes";
import type { ProviderId } from "../workspace/records";

export const native = {
  // Application core and the shell.
  storeRead: (name: string) => invoke<string | null>("store_read", { name }),
  // A thread file's latest turns before the turn at `before` (the end when absent), at most
  // `count` and, past the first, `bytes` long; with where they start, how many turns the file
  // holds and its version (null: no file).
  storeReadLatest: (name: string, count: number, before?: number, bytes?: number) =>
    invoke<LatestTurnsAnswer | null>("store_read_latest", { name, count, before, bytes }),
  // The text goes raw after the name: a transcript of many megabytes is neither escaped here
  // nor parsed as JSON on the native side.
  storeWrite: (name: string, data: string) => invoke<null>("store_write", new WithRawText({ name }, "data", data)),
  storeDelete: (name: string) => invoke<null>("store_delete", { name }),
  // The window's first frame for the next start, with the workspace text it was drawn from.
  storeKeepFirstFrame: (attributes: [string, string][], root: string, state: string) =>
    invoke<null>("store_keep_first_frame", { attributes, root, state }),
  usageHistory: (ids: string[]) => invoke<UsageHistory>("usage_history", { ids }),
  homeDir: () => invoke<string>("home_dir"),
  envCheck: (claudeBin?: string, agyBin?: string, codexBin?: string) =>
    invoke<ToolProbe[]>("env_check", { claudeBin, agyBin, codexBin }),
  listApps: () => invoke<[AppEntry[], AppEntry[]]>("list_apps"),
  openWith: (app: string, path: string) => invoke<null>("open_with", { app, path }),
  reveal: (path: string) => invoke<null>("reveal", { path }),
  openPath: (path: string) => invoke<null>("open_path", { path }),
  openUrl: (url: string) => invoke<null>("open_url", { url }),

  // Agent sessions.
  agentSend: (req: TurnRequest) => invoke<null>("agent_send", { req }),
  agentStop: (threadId: string, runId?: string) => invoke<boolean>("agent_stop", { threadId, runId }),
  agentControl: (threadId: string, runId: string, control: Control) =>
    invoke<null>("agent_control", { threadId, runId, control }),
  oneshot: (
    provider: ProviderId,
    model: string | undefined,
    prompt: string,
    input: string,
    cwd?: string,
    binary?: string,
    forTitle?: boolean,
  ) => invoke<string>("agent_oneshot", { provider, model, prompt, input, cwd, binary, forTitle }),
  codexInfo: (binary: string, usage: boolean) => invoke<CodexInfo>("codex_info", { binary, usage }),
  claudeModels: (binary: string) => invoke<ClaudeModel[]>("claude_models", { binary }),
  agyUsage: (binary: string) => invoke<unknown[]>("agy_usage", { binary }),
  agyModels: (binary: string) => invoke<AgyModelPair[]>("agy_models", { binary }),
  screenshotRead: (image: Screenshot) =>
    invoke<ArrayBuffer>("screenshot_read", { image: { path: image.path, digest: image.digest } }),
  screenshotPreview: (path: string) => invoke<ScreenshotPreview>("screenshot_preview", { path }),

  // Project files, terminals and project tools.
  fsList: <T = unknown>(root: string, dir: string, showIgnored: boolean, folders: string[] | null) =>
    invoke<T>("fs_list", { root, dir, showIgnored, folders }),
  fsIndex: (root: string, folders: string[] | null) => invoke<string[]>("fs_index", { root, folders }),
  fsImage: (root: string, path: string) => invoke<ArrayBuffer>("fs_image", { root, path }),
  fsRead: <T = unknown>(path: string, root: string) => invoke<T>("fs_read", { path, root }),
  fsSave: <T = unknown>(root: string, path: string, expected: unknown, text: string) =>
    invoke<T>("fs_save", { root, path, expected, text }),
  fsExists: (path: string) => invoke<[boolean, boolean]>("fs_exists", { path }),
  fsMkdir: (path: string) => invoke<unknown>("fs_mkdir", { path }),
  fsTrash: (root: string, path: string) => invoke<unknown>("fs_trash", { root, path }),
  fsRename: <T = unknown>(root: string, from: string, to: string) =>
    invoke<T>("fs_rename", { root, from, to }),
  fsNew: <T = unknown>(root: string, path: string, isDir: boolean) =>
    invoke<T>("fs_write_new", { root, path, isDir }),
  workspaceFolders: (root: string) => invoke<WorkspaceFolderRecord[]>("workspace_folders", { root }),
  workspaceFolder: (root: string, path: string, create = false) =>
    invoke<WorkspaceFolderRecord>("workspace_folder", { root, path, create }),
  ptySpawn: (id: string, cwd: string, cols: number, rows: number, command?: string) =>
    invoke<unknown>("pty_spawn", { id, cwd, cols, rows, command }),
  ptyWrite: (id: string, data: string) => invoke<unknown>("pty_write", { id, data }),
  ptyResize: (id: string, cols: number, rows: number) => invoke<unknown>("pty_resize", { id, cols, rows }),
  ptyKill: (id: string) => invoke<unknown>("pty_kill", { id }),
  /** The terminal has parsed `bytes` more of the session's output (flow control). */
  ptyAck: (id: string, bytes: number) => invoke<unknown>("pty_ack", { id, bytes }),
  deploymentScan: <T = unknown>(root: string, folders: string[]) =>
    invoke<T>("deployment_scan", { root, folders }),
  projectMigrations: <T = unknown>(root: string, folder: string | undefined, compare = false) =>
    invoke<T>("project_migrations", { root, folder, compare }),

  // Git and GitHub.
  gitStatus: (cwd: string) => invoke<GitStatus | null>("git_status", { cwd }),
  gitDiff: <T = unknown>(cwd: string, path: string | null, staged: boolean, untracked = false) =>
    invoke<T>("git_diff", { cwd, path, staged, untracked }),
  gitShow: <T = unknown>(cwd: string, sha: string) => invoke<T>("git_show", { cwd, sha }),
  gitStage: <T = unknown>(cwd: string, paths: string[]) => invoke<T>("git_stage", { cwd, paths }),
  gitUnstage: <T = unknown>(cwd: string, paths: string[]) => invoke<T>("git_unstage", { cwd, paths }),
  gitDiscard: <T = unknown>(cwd: string, tracked: string[], untracked: string[]) =>
    invoke<T>("git_discard", { cwd, tracked, untracked }),
  gitCommit: <T = unknown>(cwd: string, message: string, amend = false) =>
    invoke<T>("git_commit", { cwd, message, amend }),
  gitPush: <T = unknown>(cwd: string) => invoke<T>("git_push", { cwd }),
  gitPull: <T = unknown>(cwd: string) => invoke<T>("git_pull", { cwd }),
  gitFetch: <T = unknown>(cwd: string) => invoke<T>("git_fetch", { cwd }),
  gitBranches: <T = unknown>(cwd: string) => invoke<T>("git_branches", { cwd }),
  gitCheckout: <T = unknown>(cwd: string, branch: string, create = false, remote = false) =>
    invoke<T>("git_checkout", { cwd, branch, create, remote }),
  gitLog: <T = unknown>(cwd: string, limit = 100) => invoke<T>("git_log", { cwd, limit }),
  gitInit: <T = unknown>(cwd: string) => invoke<T>("git_init", { cwd }),
  gitStash: <T = unknown>(cwd: string, pop: boolean) => invoke<T>("git_stash", { cwd, pop }),
  worktreeAdd: <T = unknown>(cwd: string, path: string, branch: string, base?: string) =>
    invoke<T>("git_worktree_add", { cwd, path, branch, base }),
  worktreeRemove: <T = unknown>(cwd: string, path: string, force = false) =>
    invoke<T>("git_worktree_remove", { cwd, path, force }),
  gitClone: <T = unknown>(url: string, dest: string) => invoke<T>("git_clone", { url, dest }),
  gitBranchSummary: <T = unknown>(cwd: string) => invoke<T>("git_branch_summary", { cwd }),
  ghAuth: () => invoke<GhAuth>("gh_auth"),
  ghPrView: <T = unknown>(cwd: string) => invoke<T | null>("gh_pr_view", { cwd }),
  ghPrCreate: <T = unknown>(cwd: string, title: string, body: string, draft: boolean, base?: string) =>
    invoke<T>("gh_pr_create", { cwd, title, body, draft, base }),
  ghPrMerge: <T = unknown>(cwd: string, method: string) => invoke<T>("gh_pr_merge", { cwd, method }),
  ghRepoCreate: <T = unknown>(cwd: string, name: string, isPrivate: boolean) =>
    invoke<T>("gh_repo_create", { cwd, name, private: isPrivate }),
  ghRepoList: <T = unknown>() => invoke<T>("gh_repo_list", {}),
  ghPrList: <T = unknown>(cwd: string) => invoke<T>("gh_pr_list", { cwd }),
  ghPrCheckout: <T = unknown>(cwd: string, number: number) => invoke<T>("gh_pr_checkout", { cwd, number }),
};

export type NativeCommands = typeof native;

/** Commands the owning modules invoke without the wrapper object; typed here all the same. */
export const directCommands = {
  /** null reads the token, "" deletes it, any other text stores it. */
  accountSession: (save: string | null) => invoke<string | null>("account_session", { save }),
  /** No version checks; a version installs that release (the one the last check offered). */
  appUpdate: (install?: string) => invoke<string | null>("app_update", { install }),
  updateHarness: (name: string) => invoke<string>("update_harness", { name }),
  browserAction: (action: { id: string; op: string; [key: string]: unknown }) =>
    invoke<null>("browser_action", { action }),
  browserReply: (token: string, result: unknown) => invoke<null>("browser_reply", { token, result }),
  previewReady: (port: number) => invoke<boolean>("preview_ready", { port }),
  eeRead: (root: string, path: string) => invoke<ArrayBuffer>("ee_read", { root, path }),
  eeTools: <T = unknown>(config: EeConfig) => invoke<T>("ee_tools", { config }),
  eeInstall: <T = unknown>(config: EeConfig, only: string | null, allowBrew: boolean) =>
    invoke<T>("ee_install", { config, only, allowBrew }),
  eeStop: (id: string) => invoke<unknown>("ee_stop", { id }),
  eeScan: <T = unknown>(root: string) => invoke<T>("ee_scan", { root }),
  eeRun: <T = unknown>(job: unknown) => invoke<T>("ee_run", { job }),
  eeExport: <T = unknown>(root: string, name: string, text: string) =>
    invoke<T>("ee_export", { root, name, text }),
  eeModel: (directory: string, name: string) => invoke<ArrayBuffer>("ee_model", { directory, name }),
  /** Opens a project's board, schematic or project file in the KiCad beside the configured kicad-cli. */
  eeOpenKicad: (config: EeConfig, root: string, path: string) => invoke<null>("ee_open_kicad", { config, root, path }),
};
