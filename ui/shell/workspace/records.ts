// The workspace's own records: projects, threads, settings and layout as the store holds them
// and state.json keeps them, plus the small shell records (toasts, dialogs, previews).

import type { Quote, SessionMessage, ThreadQuestion, UsageWindow, WorkerReport } from "./turnRecords";

export type { Quote, SessionMessage, ThreadQuestion, UsageWindow, WorkerReport };

export type ProviderId = "claude" | "codex" | "antigravity";
export type AccessLevel = "plan" | "edits" | "auto" | "full";
export type ThreadStatus = "idle" | "running" | "error";
export type RightTab = "files" | "context" | "browser" | "electrical" | "changes" | "history";

export interface PreferredModel {
  provider: ProviderId;
  model: string;
}

/** A project or folder icon: a Lucide icon name and an optional "#rrggbb" colour. */
export interface Mark {
  icon: string;
  color?: string;
}

export interface ProjectFolder {
  path: string;
  kind?: string;
  repo?: unknown;
  markers?: unknown;
  preferredModel?: PreferredModel;
  collapsed?: boolean;
  mark?: Mark;
}

export interface Superbuild {
  id: string;
  name: string;
  script: string;
  workspace?: boolean;
  targets?: string[];
  folder?: string;
}

export interface Allowance {
  key: string;
  label: string;
  provider: "claude" | "codex";
  access: "auto" | "edits";
  folder?: string;
  created?: number;
}

export interface Pin {
  ref: string;
  pad: string;
  signal: string;
  net: string;
  type: string;
  name: string;
  gpio: string;
  note: string;
}

export interface PinMap {
  source: string;
  modified: number;
  pins: Pin[];
}

export interface ElectricalProfile {
  enabled: boolean;
  source?: string;
  firmware?: string;
  pinSource?: string;
  maps?: PinMap[];
}

export interface Bookmark {
  title: string;
  url: string;
}

export interface Project {
  id: string;
  name: string;
  path: string;
  addedAt: number;
  collapsed?: boolean;
  folders?: ProjectFolder[];
  notes?: string;
  references?: string[];
  suggestedProjects?: string[];
  dismissedProjects?: string[];
  hideProjectSuggestions?: boolean;
  superbuilds?: Superbuild[];
  preferredModel?: PreferredModel;
  modelEfforts?: Record<string, string>;
  defaultAccess?: "plan" | "edits" | "auto";
  allowances?: Allowance[];
  mark?: Mark;
  electrical?: ElectricalProfile;
  bookmarks?: Bookmark[];
}


export interface ScreenshotAttachment {
  path: string;
  digest: string;
  preview: string;
}

export interface QueueItem {
  id: string;
  text: string;
  quotes?: Quote[];
  screenshots?: ScreenshotAttachment[];
  provider: ProviderId;
  model: string;
  effort: string;
  access: AccessLevel;
  skipContext?: boolean;
}




export interface Thread {
  id: string;
  projectId: string;
  folder?: string;
  worktree?: { path: string; branch: string };
  title: string;
  titleSet?: boolean;
  createdAt: number;
  updatedAt: number;
  provider: ProviderId;
  model: string;
  effort: string;
  access: AccessLevel;
  sessions: Partial<Record<ProviderId, string>>;
  status: ThreadStatus;
  unread?: boolean;
  pinned?: boolean;
  draft?: string;
  quotes?: Quote[];
  screenshots?: ScreenshotAttachment[];
  queue?: QueueItem[];
  queuePaused?: boolean;
  question?: ThreadQuestion;
  skipContext?: boolean;
  lastProvider?: ProviderId;
  inbox?: SessionMessage[];
  delegatedBy?: string;
  queueWorker?: boolean;
  /** Why a worker runs the model it does. */
  workerReason?: string;
  headInstructions?: string;
  autoReviewInbox?: boolean;
  report?: string;
  /** `review` marks a second-opinion thread, which takes no part in sessions. */
  forkedFrom?: { id: string; title: string; review?: boolean };
  groupedFrom?: { folder?: string; before: number };
}

export interface SavedCommand {
  name: string;
  kind: "message" | "shell";
  description: string;
  body: string;
}

export interface EeToolPaths {
  kicad: string;
  router: string;
  freerouting: string;
}

export interface Settings {
  provider: ProviderId;
  access: AccessLevel;
  claudeModel: string;
  claudeEffort: string;
  codexModel: string;
  codexEffort: string;
  agyModel: string;
  agyEffort: string;
  claudeBin: string;
  codexBin: string;
  agyBin: string;
  worktreeRoot: string;
  editor: string;
  terminalApp: string;
  fontSize: number;
  monoSize: number;
  terminalFont: string;
  sendKey: "enter" | "cmdenter";
  showIgnored: boolean;
  generator: ProviderId;
  helper: ProviderId;
  confirmDiscard: boolean;
  theme: string;
  shareContext: boolean;
  usageInSidebar: boolean;
  autoTitles: boolean;
  promptSuggestions: boolean;
  wrapCode: boolean;
  wrapDiffs: boolean;
  autoAppUpdates: boolean;
  autoHarnessUpdates: boolean;
  notifications: boolean;
  expandTools: boolean;
  eeAutoInstall: boolean;
  commands: SavedCommand[];
  favoriteModels: string[];
  customModels: Partial<Record<ProviderId, string[]>>;
  modelEfforts?: Record<string, string>;
  eeTools?: EeToolPaths;
}

export interface UiLayout {
  sidebar: boolean;
  sidebarWidth: number;
  right: boolean;
  rightTab: RightTab;
  rightWidth: number;
  terminal: boolean;
  terminalHeight: number;
  zen: boolean;
}

/** The boolean switches of the layout that `toggleLayout` flips. */
export type LayoutSwitch = "sidebar" | "right" | "terminal" | "zen";

export type ToastKind = "info" | "success" | "error";

export interface Toast {
  id: string;
  text: string;
  kind: ToastKind;
  action?: { label: string; run: () => void };
}


export interface ProviderUsage {
  windows: UsageWindow[];
  updatedAt: number;
}

/** One entry of a provider's model menu. */
export interface ModelOption {
  id: string;
  label: string;
  family?: string;
  efforts: string[];
  default?: boolean;
  defaultEffort?: string;
  /** Antigravity: effort to the full model id of that variant ("" → the plain id). */
  variants?: Record<string, string>;
}

/**
 * A Superbuild run of a project; "Running" and "Stopping" count as active. The shell reads only
 * the status; the run's other fields belong to the Superbuild runner.
 */
export interface BuildRun {
  status: string;
  [field: string]: unknown;
}

export type PanelSelection =
  | { kind: "preview"; cwd: string; path: string; line?: number; column?: number }
  | { kind: "file"; cwd: string; path: string; staged: boolean; untracked: boolean }
  | { kind: "commit"; cwd: string; sha: string; subject?: string };

export type Dialog =
  | { kind: "settings"; tab: string; agent?: ProviderId; threadUsage?: string; usageScope?: string }
  | { kind: "image"; path?: string; image?: string; name?: string; digest?: string }
  | { kind: "opinion"; threadId: string; turnId: string }
  | { kind: "recover"; threadId: string; turnId: string }
  | { kind: "context"; threadId: string }
  | { kind: "heads"; projectId: string; threadId?: string }
  | { kind: "folderModel"; projectId: string; path: string }
  | { kind: "projectIcon"; projectId: string; path?: string }
  | { kind: "workspace"; projectId: string; notes?: boolean; excerpt?: string; folder?: string }
  | { kind: "superbuild"; projectId: string; reviewBuildId?: string }
  | { kind: "commit"; cwd: string; then?: "push" | "pr" }
  | { kind: "pr"; cwd: string }
  | { kind: "publish"; cwd: string }
  | { kind: "clone" }
  | { kind: "worktree"; projectId: string; folder?: string };
