// The application's actions, registered once with an id, a label and a key: the palette lists
// them, the global key handler runs them, and buttons and menus show the same labels and
// shortcuts. An action that depends on a part of the interface that is not there (a dialog,
// panel or service nobody registered) is not available rather than doing nothing.

import {
  Bot,
  CircuitBoard,
  Cloud,
  Columns2,
  FolderOpen,
  FolderTree,
  GitBranch,
  GitBranchPlus,
  GitFork,
  Globe,
  History,
  Layers,
  MessageSquareQuote,
  NotebookPen,
  Palette,
  PanelLeft,
  PanelRight,
  Plus,
  Rocket,
  Settings,
  Sparkles,
  SquareTerminal,
  Gauge,
  Users,
  Maximize2,
  type LucideIcon,
} from "lucide-react";
import { toggleLayout, openSettings, openWorkspaceDialog, showRightTab, focusComposer } from "../actions/layoutActions";
import { CommandKeyIcon } from "../platformIcons";
import { chooseFolder, confirmDialog } from "../overlays";
import { findModel } from "../providers";
import type { AccessLevel, Dialog } from "../workspace/records";
import { activeThread, currentProject } from "../workspace/selectors";
import { hasDialog, hasRightTab, service, slots } from "../slots";
import { getWorkspace, setWorkspace, type WorkspaceState } from "../workspace/store";
import { toast } from "../toasts";
import { forkThread, newThread, openFolder, openThread, togglePersistentEffort, updateThread } from "../actions/threadActions";
import { neighbourThread, threadOrder } from "../sidebar/sidebarModel";

export interface ShellAction {
  id: string;
  label: string;
  /** The key in the product's Mac notation; shown through `shortcutText`. */
  shortcut?: string;
  icon: LucideIcon;
  /** Listed in the palette's actions (others are keys or buttons only). */
  palette: boolean;
  available: (state: WorkspaceState) => boolean;
  run: (arg?: number) => void | Promise<void>;
}

const always = () => true;
const withProject = (state: WorkspaceState) => currentProject(state) !== undefined;

/** Opens a dialog only when some area shows that kind. */
export function openDialog(dialog: Dialog): void {
  if (hasDialog(dialog.kind)) setWorkspace({ dialog });
}

export const FOLDER_CHOOSER_TITLE = "Add a project folder";

/** The folder chooser of the welcome screen, then the chosen folder opens as a project. */
export async function chooseProjectFolder(): Promise<void> {
  try {
    const chosen = await chooseFolder({ directory: true, title: FOLDER_CHOOSER_TITLE });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (typeof path === "string" && path !== "") openFolder(path);
  } catch (failure) {
    toast(`Couldn’t open the folder chooser: ${failure instanceof Error ? failure.message : String(failure)}`, "error");
  }
}

/** A new thread in the current project; with no project yet, the folder chooser. */
export function newThreadOrProject(): void {
  if (getWorkspace().projects.length === 0) void chooseProjectFolder();
  else newThread();
}

function worktreeDialog(): void {
  const state = getWorkspace();
  const project = currentProject(state);
  if (!project) return;
  openDialog({ kind: "worktree", projectId: project.id, folder: activeThread(state)?.folder });
}

function latestTurn(state: WorkspaceState, finished: boolean) {
  const thread = activeThread(state);
  const turns = thread ? state.turns[thread.id] : undefined;
  return turns?.findLast((turn) => (finished ? turn.status === "done" : turn.status !== "running"));
}

const ACCESS_CYCLE: AccessLevel[] = ["plan", "edits", "auto", "full"];

async function cycleAccess(): Promise<void> {
  const thread = activeThread(getWorkspace());
  if (!thread) return;
  const next = ACCESS_CYCLE[(ACCESS_CYCLE.indexOf(thread.access) + 1) % ACCESS_CYCLE.length];
  if (next === "full") {
    const allowed = await confirmDialog(
      "This agent can change files outside the project and run commands without asking. Allow full access?",
      { title: "Full access", kind: "warning", okLabel: "Allow full access", cancelLabel: "Cancel" },
    );
    // The thread may have moved on while the question was open.
    const now = getWorkspace().threads.find((entry) => entry.id === thread.id);
    if (!allowed || !now || now.access !== thread.access) return;
  }
  updateThread(thread.id, { access: next });
}

export function persistentAvailable(state: WorkspaceState): boolean {
  const thread = activeThread(state);
  return !!thread && !!findModel(state, thread.provider, thread.model)?.efforts.includes("persistent");
}

const settingsAt = (tab: string) => () => openSettings(tab);
const withSettings = () => hasDialog("settings");
const rightTab = (tab: "files" | "context" | "changes" | "history") => () => showRightTab(tab);

/** The window event the composer's model menu listens to. */
export const MODEL_MENU_EVENT = "brindlex:model-menu";
export const FIND_EVENT = "brindlex:find";
export const BROWSER_KEY_EVENT = "brindlex:browser-key";

/** The primary suggested reply, when it is fully inside the visible part of the message list. */
export const SUGGESTED_REPLY_SELECTOR = ".suggested-reply.primary";

function clickVisibleSuggestion(): void {
  const button = document.querySelector<HTMLElement>(SUGGESTED_REPLY_SELECTOR);
  if (!button) return;
  const box = button.getBoundingClientRect();
  const list = button.closest(".messages")?.getBoundingClientRect() ?? { top: 0, bottom: window.innerHeight };
  if (box.height > 0 && box.top >= list.top && box.bottom <= list.bottom) button.click();
}

export const ACTIONS: readonly ShellAction[] = [
  { id: "thread.new", label: "New thread", shortcut: "⌘N", icon: Plus, palette: true, available: always, run: newThreadOrProject },
  {
    id: "thread.worktree",
    label: "New thread in a worktree",
    shortcut: undefined,
    icon: GitBranchPlus,
    palette: true,
    available: () => hasDialog("worktree"),
    run: worktreeDialog,
  },
  {
    id: "electrical.open",
    label: "Electrical engineering · KiCad, BOM, pin map, Gerber and 3D",
    shortcut: "⌘⇧I",
    icon: CircuitBoard,
    palette: true,
    available: (state) => withProject(state) && !!service("openElectrical"),
    run: () => service("openElectrical")?.(),
  },
  {
    id: "browser.open",
    label: "Open browser",
    shortcut: "⌘⇧B",
    icon: Globe,
    palette: true,
    available: (state) => withProject(state) && !!service("openBrowser"),
    run: () => service("openBrowser")?.(),
  },
  {
    id: "project.icon",
    label: "Change project icon and color",
    icon: Palette,
    palette: true,
    available: (state) => withProject(state) && hasDialog("projectIcon"),
    run: () => {
      const state = getWorkspace();
      const project = currentProject(state);
      if (project) openDialog({ kind: "projectIcon", projectId: project.id, path: activeThread(state)?.folder });
    },
  },
  {
    id: "superbuild.open",
    label: "Superbuild · deploy or release",
    icon: Rocket,
    palette: true,
    available: (state) => withProject(state) && hasDialog("superbuild"),
    run: () => {
      const project = currentProject(getWorkspace());
      if (project) openDialog({ kind: "superbuild", projectId: project.id });
    },
  },
  {
    id: "workspace.manage",
    label: "Manage subprojects",
    icon: Layers,
    palette: true,
    available: (state) => withProject(state) && hasDialog("workspace"),
    run: () => {
      const project = currentProject(getWorkspace());
      if (project) openWorkspaceDialog(project.id);
    },
  },
  {
    id: "workspace.notes",
    label: "Shared workspace notes",
    icon: NotebookPen,
    palette: true,
    available: (state) => withProject(state) && hasDialog("workspace"),
    run: () => {
      const project = currentProject(getWorkspace());
      if (project) openWorkspaceDialog(project.id, true);
    },
  },
  { id: "folder.open", label: "Open folder", shortcut: "⌘O", icon: FolderOpen, palette: true, available: always, run: chooseProjectFolder },
  { id: "clone.open", label: "Clone from GitHub", icon: Cloud, palette: true, available: () => hasDialog("clone"), run: () => openDialog({ kind: "clone" }) },
  {
    id: "terminal.toggle",
    label: "Toggle terminal",
    shortcut: "⌘J",
    icon: SquareTerminal,
    palette: true,
    available: () => !!service("TerminalPanel"),
    run: () => toggleLayout("terminal"),
  },
  { id: "context.view", label: "View context and pinned files", icon: FolderTree, palette: true, available: () => hasRightTab("context"), run: rightTab("context") },
  { id: "changes.show", label: "Show Git changes", icon: GitBranch, palette: true, available: () => hasRightTab("changes"), run: rightTab("changes") },
  { id: "files.browse", label: "Browse files", shortcut: "⌘⇧E", icon: FolderTree, palette: true, available: () => hasRightTab("files"), run: rightTab("files") },
  { id: "sidebar.toggle", label: "Toggle sidebar", shortcut: "⌘B", icon: PanelLeft, palette: true, available: always, run: () => toggleLayout("sidebar") },
  { id: "zen.toggle", label: "Zen mode", shortcut: "⌘.", icon: Maximize2, palette: true, available: always, run: () => toggleLayout("zen") },
  {
    id: "model.menu",
    label: "Change model",
    shortcut: "⌘⇧M",
    icon: Bot,
    palette: true,
    available: () => !!service("ThreadBody"),
    // The palette closes first; the menu then opens where the focus went back to.
    run: () => void setTimeout(() => window.dispatchEvent(new CustomEvent(MODEL_MENU_EVENT)), 50),
  },
  { id: "usage.open", label: "Agent usage and limits", shortcut: "⌘⇧U", icon: Gauge, palette: true, available: withSettings, run: settingsAt("usage") },
  { id: "commands.open", label: "Manage saved commands", icon: CommandKeyIcon, palette: true, available: withSettings, run: settingsAt("commands") },
  { id: "agents.open", label: "Configure agents and models", icon: Users, palette: true, available: withSettings, run: settingsAt("agents") },
  { id: "theme.open", label: "Change theme", icon: Palette, palette: true, available: withSettings, run: settingsAt("appearance") },
  {
    id: "effort.persistent",
    label: "Toggle Persistent effort",
    shortcut: "⌘⇧P",
    icon: Sparkles,
    palette: true,
    available: persistentAvailable,
    run: () => {
      const thread = activeThread(getWorkspace());
      if (thread) togglePersistentEffort(thread);
    },
  },
  {
    id: "context.attach",
    label: "Attach a reply from another thread",
    icon: MessageSquareQuote,
    palette: true,
    available: (state) => {
      const thread = activeThread(state);
      return !!thread && !thread.worktree && hasDialog("context");
    },
    run: () => {
      const thread = activeThread(getWorkspace());
      if (thread) openDialog({ kind: "context", threadId: thread.id });
    },
  },
  {
    id: "opinion.open",
    label: "Get a second opinion",
    icon: Columns2,
    palette: true,
    available: () => hasDialog("opinion"),
    run: () => {
      const state = getWorkspace();
      const thread = activeThread(state);
      const turn = latestTurn(state, true);
      if (!thread || !turn) toast("Choose a finished reply first");
      else openDialog({ kind: "opinion", threadId: thread.id, turnId: turn.id });
    },
  },
  {
    id: "thread.fork",
    label: "Fork thread",
    icon: GitFork,
    palette: true,
    available: always,
    run: () => {
      const state = getWorkspace();
      const thread = activeThread(state);
      const turn = latestTurn(state, false);
      if (thread && turn) forkThread(thread, turn.id);
    },
  },
  { id: "settings.open", label: "Settings", shortcut: "⌘,", icon: Settings, palette: true, available: withSettings, run: settingsAt("general") },

  // Keys and buttons only.
  { id: "palette.all", label: "Search", shortcut: "⌘K", icon: CommandKeyIcon, palette: false, available: always, run: () => togglePalette("all") },
  { id: "palette.files", label: "Go to file", shortcut: "⌘P", icon: FolderTree, palette: false, available: always, run: () => togglePalette("files") },
  {
    id: "thread.find",
    label: "Find in thread",
    shortcut: "⌘F",
    icon: CommandKeyIcon,
    palette: false,
    available: always,
    run: () => void window.dispatchEvent(new CustomEvent(FIND_EVENT)),
  },
  { id: "worktree.key", label: "New thread in worktree", shortcut: "⌘⇧N", icon: GitBranchPlus, palette: false, available: () => hasDialog("worktree"), run: worktreeDialog },
  { id: "right.toggle", label: "Toggle panel", shortcut: "⌘D", icon: PanelRight, palette: false, available: always, run: () => toggleLayout("right") },
  { id: "history.show", label: "History", shortcut: "⌘⇧H", icon: History, palette: false, available: () => hasRightTab("history"), run: rightTab("history") },
  {
    id: "composer.focus",
    label: "Focus composer",
    shortcut: "⌘L",
    icon: CommandKeyIcon,
    palette: false,
    available: always,
    run: () => {
      setWorkspace({ panelExpanded: undefined });
      focusComposer();
    },
  },
  { id: "access.cycle", label: "Cycle access", shortcut: "⌘⇧A", icon: CommandKeyIcon, palette: false, available: (state) => !!activeThread(state), run: cycleAccess },
  {
    id: "model.menu.key",
    label: "Choose a model",
    shortcut: "⌘⇧M",
    icon: Bot,
    palette: false,
    available: always,
    run: () => void window.dispatchEvent(new CustomEvent(MODEL_MENU_EVENT)),
  },
  { id: "thread.previous", label: "Previous thread", shortcut: "⌘[", icon: CommandKeyIcon, palette: false, available: always, run: () => stepThread(-1) },
  { id: "thread.next", label: "Next thread", shortcut: "⌘]", icon: CommandKeyIcon, palette: false, available: always, run: () => stepThread(1) },
  { id: "thread.at", label: "Open thread by position", icon: CommandKeyIcon, palette: false, available: always, run: (n) => openThreadAt(n ?? 1) },
  { id: "suggestion.accept", label: "Send the suggested reply", icon: CommandKeyIcon, palette: false, available: always, run: clickVisibleSuggestion },
];

const BY_ID = new Map(ACTIONS.map((action) => [action.id, action]));

export function action(id: string): ShellAction {
  const found = BY_ID.get(id);
  if (!found) throw new Error(`Unknown action ${id}`);
  return found;
}

/** Runs an action when it is available now; true when it ran. */
export function runAction(id: string, arg?: number): boolean {
  const entry = action(id);
  if (!entry.available(getWorkspace())) return false;
  void entry.run(arg);
  return true;
}

/** The palette's actions that apply now, in their fixed order. */
export function paletteActions(state: WorkspaceState): ShellAction[] {
  // Reading the slots here keeps the list in step with what is registered.
  void slots();
  return ACTIONS.filter((entry) => entry.palette && entry.available(state));
}

/** ⌘K closes whichever palette is open, else opens "all"; ⌘P toggles the file palette. */
export function togglePalette(mode: "all" | "files"): void {
  const open = getWorkspace().palette;
  if (mode === "all") setWorkspace({ palette: open ? null : "all" });
  else setWorkspace({ palette: open === "files" ? null : "files" });
}

function stepThread(step: -1 | 1): void {
  const state = getWorkspace();
  const next = neighbourThread(threadOrder(state.projects, state.threads), state.activeThreadId, step);
  if (next) openThread(next.id);
}

function openThreadAt(position: number): void {
  const state = getWorkspace();
  const thread = threadOrder(state.projects, state.threads)[position - 1];
  if (thread) openThread(thread.id);
}
