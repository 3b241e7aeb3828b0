// What the sidebar lists and in which order: thread groups (a thread and the delegated workers
// still busy under it), the filters, the shortened list, the thread order that the ⌘[ ⌘] ⌘1…⌘9
// shortcuts walk, thread states and relative times. No React here.

import type { Project, Thread } from "../workspace/records";
import type { PendingRequest } from "../workspace/turnRecords";

export type SidebarFilter = "all" | "running" | "pinned";

export const FILTER_LABELS: Record<SidebarFilter, string> = { all: "Projects", running: "Running", pinned: "Pinned" };
export const FILTER_MENU: { filter: SidebarFilter; label: string }[] = [
  { filter: "all", label: "All projects" },
  { filter: "running", label: "Running" },
  { filter: "pinned", label: "Pinned" },
];

export interface ThreadGroup {
  parent: Thread;
  workers: Thread[];
}

/** One block of a project's list: the root threads, or the threads of one workspace folder. */
export interface GroupSection {
  folder?: string;
  groups: ThreadGroup[];
}

export type Requests = Record<string, PendingRequest[] | undefined>;

const isRunning = (thread: Thread) => thread.status === "running";
const hasQuestion = (thread: Thread) => thread.question != null;

/** A pending question or permission request. */
export function isWaiting(thread: Thread, requests: Requests): boolean {
  return hasQuestion(thread) || (requests[thread.id]?.length ?? 0) > 0;
}

/** Threads per project id, in store order; built once per render of the whole list. */
export function threadsByProject(threads: readonly Thread[]): Map<string, Thread[]> {
  const map = new Map<string, Thread[]>();
  for (const thread of threads) {
    const list = map.get(thread.projectId);
    if (list) list.push(thread);
    else map.set(thread.projectId, [thread]);
  }
  return map;
}

function keepGroup(group: ThreadGroup, filter: SidebarFilter): boolean {
  if (filter === "running") return isRunning(group.parent) || hasQuestion(group.parent) || group.workers.length > 0;
  if (filter === "pinned") return !!group.parent.pinned || group.workers.some((worker) => worker.pinned);
  return true;
}

function byParent(a: ThreadGroup, b: ThreadGroup): number {
  const pin = Number(!!b.parent.pinned) - Number(!!a.parent.pinned);
  return pin || b.parent.updatedAt - a.parent.updatedAt;
}

/** The groups of one project's threads, filtered and ordered. */
export function threadGroups(threads: readonly Thread[], filter: SidebarFilter = "all"): ThreadGroup[] {
  const groups = new Map<string, ThreadGroup>();
  for (const thread of threads) {
    if (!thread.delegatedBy) groups.set(thread.id, { parent: thread, workers: [] });
  }
  const loose: ThreadGroup[] = [];
  for (const thread of threads) {
    if (!thread.delegatedBy || !(isRunning(thread) || hasQuestion(thread))) continue;
    const home = groups.get(thread.delegatedBy);
    if (home && home.parent.projectId === thread.projectId) home.workers.push(thread);
    else loose.push({ parent: thread, workers: [] });
  }
  return [...groups.values(), ...loose].filter((group) => keepGroup(group, filter)).sort(byParent);
}

/**
 * A project's groups split into the root block and one block per workspace folder, in the
 * project's folder order. A thread naming a folder the project no longer has stays visible
 * with the root threads rather than disappearing.
 */
export function projectSections(project: Project, threads: readonly Thread[], filter: SidebarFilter = "all"): GroupSection[] {
  const folders = (project.folders ?? []).map((folder) => folder.path);
  const known = new Set(folders);
  const byFolder = new Map<string, ThreadGroup[]>();
  const root: ThreadGroup[] = [];
  for (const group of threadGroups(threads, filter)) {
    const folder = group.parent.folder;
    if (folder && known.has(folder)) {
      const list = byFolder.get(folder);
      if (list) list.push(group);
      else byFolder.set(folder, [group]);
    } else {
      root.push(group);
    }
  }
  return [{ groups: root }, ...folders.map((folder) => ({ folder, groups: byFolder.get(folder) ?? [] }))];
}

const flatten = (groups: ThreadGroup[]) => groups.flatMap((group) => [group.parent, ...group.workers]);

/** The threads the sidebar lists for a project with the "all" filter, folds respected. */
export function listedThreads(project: Project, threads: readonly Thread[]): Thread[] {
  if (project.collapsed) return [];
  const collapsed = new Set((project.folders ?? []).filter((folder) => folder.collapsed).map((folder) => folder.path));
  return projectSections(project, threads).flatMap((section) =>
    section.folder !== undefined && collapsed.has(section.folder) ? [] : flatten(section.groups),
  );
}

/** Every listed thread, project by project: what the thread shortcuts walk. */
export function threadOrder(projects: readonly Project[], threads: readonly Thread[]): Thread[] {
  const byProject = threadsByProject(threads);
  return projects.flatMap((project) => listedThreads(project, byProject.get(project.id) ?? []));
}

/** The thread before or after the active one in the order; with none active, ] starts at the first. */
export function neighbourThread(order: readonly Thread[], activeId: string | undefined, step: -1 | 1): Thread | undefined {
  const at = activeId === undefined ? -1 : order.findIndex((thread) => thread.id === activeId);
  if (at < 0) return step === 1 ? order[0] : undefined;
  return order[at + step];
}

export const SHORT_LIST = 8;

/**
 * The shortened list: the first eight groups, and any later group that is active, busy or
 * waiting, so work in progress is never hidden behind "Show more".
 */
export function shortList(groups: ThreadGroup[], activeId: string | undefined, expanded: boolean): { shown: ThreadGroup[]; hidden: number } {
  if (expanded || groups.length <= SHORT_LIST) return { shown: groups, hidden: 0 };
  const shown = groups.filter(
    (group, index) =>
      index < SHORT_LIST ||
      group.parent.id === activeId ||
      isRunning(group.parent) ||
      hasQuestion(group.parent) ||
      group.workers.length > 0,
  );
  return { shown, hidden: groups.length - shown.length };
}

/** Whether the full list has groups the short one would hide (for "Show less"). */
export function canShorten(groups: ThreadGroup[], activeId: string | undefined): boolean {
  return shortList(groups, activeId, false).hidden > 0;
}

export type ThreadState = "waiting" | "running" | "error" | "unread" | "pinned" | "provider";

/** The row's state icon: the first that applies. */
export function threadState(thread: Thread, requests: Requests): ThreadState {
  if (isWaiting(thread, requests)) return "waiting";
  if (isRunning(thread)) return "running";
  if (thread.status === "error") return "error";
  if (thread.unread) return "unread";
  if (thread.pinned) return "pinned";
  return "provider";
}

/** A folded project or folder shows whether anything in it waits for input, or works. */
export function foldedState(groups: ThreadGroup[], requests: Requests): "waiting" | "working" | undefined {
  const threads = flatten(groups);
  if (threads.some((thread) => isWaiting(thread, requests))) return "waiting";
  if (groups.some((group) => isRunning(group.parent) || hasQuestion(group.parent) || group.workers.length > 0)) return "working";
  return undefined;
}

/** "now", "5m", "3h", "2d", "1w", else the local short month and day. */
export function relativeTime(time: number, now: number = Date.now()): string {
  const seconds = Math.max(0, (now - time) / 1000);
  if (seconds < 45) return "now";
  if (seconds < 3600) return `${Math.max(1, Math.round(seconds / 60))}m`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h`;
  if (seconds < 604800) return `${Math.floor(seconds / 86400)}d`;
  if (seconds < 2592000) return `${Math.floor(seconds / 604800)}w`;
  return new Date(time).toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

/** Fixed heights of the sidebar's list rows in px; the stylesheet draws them at exactly these. */
export const ROW_HEIGHT = 30;
export const MORE_HEIGHT = 28;
export const BLOCK_GAP = 4;

/** Which shortened lists the user opened, by section key. */
export type ExpandedLists = Readonly<Record<string, boolean | undefined>>;

export const sectionKey = (projectId: string, folder?: string) => (folder === undefined ? projectId : `${projectId}/${folder}`);

function listHeight(groups: ThreadGroup[], key: string, activeId: string | undefined, expanded: ExpandedLists): number {
  const open = !!expanded[key];
  const { shown, hidden } = shortList(groups, activeId, open);
  const rows = shown.reduce((sum, group) => sum + 1 + group.workers.length, 0);
  const more = hidden > 0 || (open && shortList(groups, activeId, false).hidden > 0);
  return rows * ROW_HEIGHT + (more ? MORE_HEIGHT : 0);
}

/**
 * The height a project's block takes in the list, computed from what it shows, so the list
 * can draw only the blocks in view and keep the scroll height of all of them.
 */
export function blockHeight(
  project: Project,
  sections: GroupSection[],
  filter: SidebarFilter,
  activeId: string | undefined,
  expanded: ExpandedLists,
): number {
  const filtered = filter !== "all";
  let height = ROW_HEIGHT + BLOCK_GAP;
  if (!filtered && project.collapsed) return height;
  const [root, ...folders] = sections;
  height += listHeight(root.groups, sectionKey(project.id), activeId, expanded);
  for (const section of folders) {
    if (filtered && section.groups.length === 0) continue;
    height += ROW_HEIGHT;
    const folded = !filtered && !!project.folders?.find((entry) => entry.path === section.folder)?.collapsed;
    if (!folded) height += listHeight(section.groups, sectionKey(project.id, section.folder), activeId, expanded);
  }
  const empty = sections.every((section) => section.groups.length === 0) && !(project.folders?.length);
  if (empty && !filtered) height += MORE_HEIGHT;
  return height;
}

/** The blocks that overlap the visible band (with some rows of margin), and the space around them. */
export function visibleBlocks(heights: readonly number[], scrollTop: number, viewHeight: number, margin = 600): { first: number; last: number; before: number; after: number } {
  let top = 0;
  let first = heights.length;
  let last = -1;
  let before = 0;
  for (let i = 0; i < heights.length; i++) {
    const bottom = top + heights[i];
    if (bottom >= scrollTop - margin && top <= scrollTop + viewHeight + margin) {
      if (first === heights.length) {
        first = i;
        before = top;
      }
      last = i;
    }
    top = bottom;
  }
  if (last < 0) return { first: 0, last: -1, before: 0, after: top };
  const shownHeight = heights.slice(first, last + 1).reduce((sum, height) => sum + height, 0);
  return { first, last, before, after: top - before - shownHeight };
}
