// Every native command's request and answer, one row per command: the argument object under the
// keys the dispatcher decodes, and the value it answers as the page reads it (parsed JSON, a text
// the native side sends raw, or an ArrayBuffer of a file's bytes). The wrapper in native.ts and
// the shell's built-ins take their types from here. The records themselves live in ./types/,
// one file per subsystem, and are re-exported below.

import type { AgyModelPair, AgyUsageGroups, ClaudeModel, CodexInfo, Control, Screenshot, ScreenshotPreview, TurnRequest } from "./types/agents";
import type { BrowserAction, ToolResult } from "./types/browser";
import type { AppEntry, LatestTurnsAnswer, MessageDialogOptions, OpenDialogOptions, ToolProbe, UsageHistory } from "./types/core";
import type { EeJob, EeScan, EeTool, EeTools, JobReport } from "./types/electrical";
import type { Branch, BranchSummary, Commit, GhAuth, GitHubRepository, PullRequestListEntry, PullRequestView, RepoStatus } from "./types/git";
import type { DeploymentScan, FileText, FsEntry, MigrationsReport, WorkspaceFolder } from "./types/project";
import type { EeToolPaths, ProviderId } from "../workspace/records";

export type * from "./types/agents";
export type * from "./types/browser";
export type * from "./types/core";
export type * from "./types/electrical";
export type * from "./types/git";
export type * from "./types/project";

/** One command: its argument object and its answer. */
interface Command<Request extends Record<string, unknown>, Answer> {
  request: Request;
  answer: Answer;
}

type None = Record<string, never>;

/** The application's commands, by the name the dispatcher routes. */
export interface CommandTypes {
  // Application core.
  store_read: Command<{ name: string }, string | null>;
  /** A thread file's latest turns before `before` (the end when absent), at most `count` and, past the first, `bytes` long; null: no file. */
  store_read_latest: Command<{ name: string; count: number; before?: number; bytes?: number }, LatestTurnsAnswer | null>;
  store_write: Command<{ name: string; data: string }, null>;
  store_delete: Command<{ name: string }, null>;
  usage_history: Command<{ ids: string[] }, UsageHistory>;
  home_dir: Command<None, string>;
  env_check: Command<{ claudeBin?: string; agyBin?: string; codexBin?: string }, ToolProbe[]>;
  /** [editors, terminals]. */
  list_apps: Command<None, [AppEntry[], AppEntry[]]>;
  open_with: Command<{ app: string; path: string }, null>;
  reveal: Command<{ path: string }, null>;
  open_path: Command<{ path: string }, null>;
  open_url: Command<{ url: string }, null>;
  /** null reads the token, "" deletes it, any other text stores it; answers the token or null. */
  account_session: Command<{ save?: string | null }, string | null>;
  /** Without `install`, the version a check offers (null: up to date); with it, the version installed. */
  app_update: Command<{ install?: string }, string | null>;
  /** The outcome line of one agent tool's update. */
  update_harness: Command<{ name: string }, string>;

  // Agent sessions.
  agent_send: Command<{ req: TurnRequest }, null>;
  /** true when a run was found and asked to stop. */
  agent_stop: Command<{ threadId: string; runId?: string }, boolean>;
  agent_control: Command<{ threadId: string; runId: string; control: Control }, null>;
  agent_oneshot: Command<
    { provider: ProviderId; model?: string; prompt: string; input: string; cwd?: string; binary?: string; forTitle?: boolean },
    string
  >;
  codex_info: Command<{ binary: string; usage: boolean }, CodexInfo>;
  claude_models: Command<{ binary: string }, ClaudeModel[]>;
  agy_usage: Command<{ binary: string }, AgyUsageGroups>;
  agy_models: Command<{ binary: string }, AgyModelPair[]>;
  screenshot_read: Command<{ image: Screenshot }, ArrayBuffer>;
  screenshot_preview: Command<{ path: string }, ScreenshotPreview>;

  // Shared browser.
  /** Answers at once; the outcome arrives as `browser://event`. */
  browser_action: Command<{ action: BrowserAction }, null>;
  browser_reply: Command<{ token: string; result: ToolResult }, null>;
  preview_ready: Command<{ port: number }, boolean>;

  // Project files, terminals and project tools.
  fs_list: Command<{ root: string; dir: string; showIgnored: boolean; folders: string[] | null }, FsEntry[]>;
  /** Project-relative paths of the folder's files and its workspace folders'. */
  fs_index: Command<{ root: string; folders: string[] | null }, string[]>;
  fs_image: Command<{ root: string; path: string }, ArrayBuffer>;
  fs_read: Command<{ path: string; root: string }, FileText>;
  /** Fails with "FILE_CHANGED" when the file no longer holds `expected`. */
  fs_save: Command<{ root: string; path: string; expected: string; text: string }, null>;
  /** [exists, isFolder]. */
  fs_exists: Command<{ path: string }, [boolean, boolean]>;
  fs_mkdir: Command<{ path: string }, null>;
  fs_trash: Command<{ root: string; path: string }, null>;
  fs_rename: Command<{ root: string; from: string; to: string }, null>;
  fs_write_new: Command<{ root: string; path: string; isDir: boolean }, null>;
  workspace_folders: Command<{ root: string }, WorkspaceFolder[]>;
  workspace_folder: Command<{ root: string; path: string; create: boolean }, WorkspaceFolder>;
  pty_spawn: Command<{ id: string; cwd: string; cols: number; rows: number; command?: string }, null>;
  pty_write: Command<{ id: string; data: string }, null>;
  pty_resize: Command<{ id: string; cols: number; rows: number }, null>;
  pty_kill: Command<{ id: string }, null>;
  /** The terminal has parsed `bytes` more of the session's output (flow control). */
  pty_ack: Command<{ id: string; bytes: number }, null>;
  deployment_scan: Command<{ root: string; folders: string[] }, DeploymentScan>;
  project_migrations: Command<{ root: string; folder?: string; compare: boolean }, MigrationsReport | null>;

  // Git and GitHub. The texts are git's or gh's output.
  git_status: Command<{ cwd: string }, RepoStatus>;
  git_diff: Command<{ cwd: string; path: string | null; staged: boolean; untracked: boolean }, string>;
  git_show: Command<{ cwd: string; sha: string }, string>;
  git_stage: Command<{ cwd: string; paths: string[] }, null>;
  git_unstage: Command<{ cwd: string; paths: string[] }, null>;
  git_discard: Command<{ cwd: string; tracked: string[]; untracked: string[] }, null>;
  git_commit: Command<{ cwd: string; message: string; amend: boolean }, string>;
  git_push: Command<{ cwd: string }, string>;
  git_pull: Command<{ cwd: string }, string>;
  git_fetch: Command<{ cwd: string }, null>;
  git_branches: Command<{ cwd: string }, Branch[]>;
  git_checkout: Command<{ cwd: string; branch: string; create: boolean; remote: boolean }, null>;
  git_log: Command<{ cwd: string; limit?: number }, Commit[]>;
  git_init: Command<{ cwd: string }, null>;
  git_stash: Command<{ cwd: string; pop: boolean }, string>;
  /** Answers the new worktree's folder. */
  git_worktree_add: Command<{ cwd: string; path: string; branch: string; base?: string }, string>;
  git_worktree_remove: Command<{ cwd: string; path: string; force: boolean }, null>;
  /** Answers the cloned folder. */
  git_clone: Command<{ url: string; dest: string }, string>;
  git_branch_summary: Command<{ cwd: string }, BranchSummary>;
  gh_auth: Command<None, GhAuth>;
  /** null: the branch has no pull request. */
  gh_pr_view: Command<{ cwd: string }, PullRequestView | null>;
  /** Answers what gh prints: the new pull request's address. */
  gh_pr_create: Command<{ cwd: string; title: string; body: string; draft: boolean; base?: string }, string>;
  gh_pr_merge: Command<{ cwd: string; method: string }, string>;
  gh_repo_create: Command<{ cwd: string; name: string; private: boolean }, string>;
  gh_repo_list: Command<{ limit?: number }, GitHubRepository[]>;
  gh_pr_list: Command<{ cwd: string }, PullRequestListEntry[]>;
  gh_pr_checkout: Command<{ cwd: string; number: number }, null>;

  // Electrical design.
  ee_read: Command<{ root: string; path: string }, ArrayBuffer>;
  ee_tools: Command<{ config: EeToolPaths }, EeTools>;
  /** `only` null installs every missing tool; answers the tools installed, in order. */
  ee_install: Command<{ config: EeToolPaths; only: EeTool | null; allowBrew: boolean }, EeTool[]>;
  ee_stop: Command<{ id: string }, null>;
  ee_scan: Command<{ root: string }, EeScan>;
  ee_run: Command<{ job: EeJob }, JobReport>;
  /** Answers the new file's path relative to the root. */
  ee_export: Command<{ root: string; name: string; text: string }, string>;
  ee_model: Command<{ directory: string; name: string }, ArrayBuffer>;
  ee_open_kicad: Command<{ config: EeToolPaths; root: string; path: string }, null>;
}

/** The desktop shell's built-in commands, reserved under "shell_" names. */
export interface ShellBuiltinTypes {
  /** Closes the window without asking again. */
  shell_window_destroy: Command<None, null>;
  shell_window_set_title: Command<{ title: string }, null>;
  shell_window_start_dragging: Command<None, null>;
  shell_window_toggle_maximize: Command<None, null>;
  /** "" for none. */
  shell_tooltip: Command<{ text: string }, null>;
  /** A path, a list of paths (with `multiple`), or null when cancelled. */
  shell_dialog_open: Command<OpenDialogOptions, string | string[] | null>;
  /** true for OK, false for cancel. */
  shell_dialog_message: Command<{ message: string } & MessageDialogOptions, boolean>;
  shell_event_emit: Command<{ event: string; payload: unknown }, null>;
}

type AllCommands = CommandTypes & ShellBuiltinTypes;

export type CommandName = keyof AllCommands;
export type RequestOf<C extends CommandName> = AllCommands[C]["request"];
export type AnswerOf<C extends CommandName> = AllCommands[C]["answer"];
