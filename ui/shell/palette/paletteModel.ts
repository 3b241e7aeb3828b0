// The palette's candidates and the list it shows for a mode and a query. Items carry their run
// function; building and ranking them is plain data work, kept apart from the view.

import { fuzzyFilter, fuzzyMatches } from "../fuzzy";
import { baseName, dirName } from "../paths";
import type { Project, Thread } from "../workspace/records";
import { relativeTime } from "../sidebar/sidebarModel";

export type PaletteGroup = "Files" | "Actions" | "Threads" | "Projects";

export interface PaletteItem {
  key: string;
  label: string;
  sub: string;
  group: PaletteGroup;
  /** Icon key: an action's icon, "thread", "project", "folder" or "file". */
  icon: unknown;
  shortcut?: string;
  /** What the filter compares; the label when absent. */
  text?: string;
  run: () => void;
}

export const PLACEHOLDER_FILES = "Go to file…";
export const PLACEHOLDER_ALL = "Search threads, projects, files and actions…";
export const NOTHING_FOUND = "Nothing found";

export function fileItems(paths: readonly string[], run: (path: string) => void): PaletteItem[] {
  return paths.map((path) => {
    const folder = dirName(path);
    return { key: `file:${path}`, label: baseName(path), sub: folder === "/" ? "" : folder, group: "Files", icon: "file", text: path, run: () => run(path) };
  });
}

/** Threads worth offering: not delegated workers, unless running or asking; newest first. */
export function threadItems(
  threads: readonly Thread[],
  projects: readonly Project[],
  open: (thread: Thread) => void,
  now: number = Date.now(),
): PaletteItem[] {
  const names = new Map(projects.map((project) => [project.id, project.name]));
  return threads
    .filter((thread) => !thread.delegatedBy || thread.status === "running" || thread.question != null)
    .sort((a, b) => b.updatedAt - a.updatedAt)
    .map((thread) => {
      const place = (names.get(thread.projectId) ?? "") + (thread.folder ? ` / ${thread.folder}` : "");
      const sub = `${place} · ${relativeTime(thread.updatedAt, now)}`;
      return { key: `thread:${thread.id}`, label: thread.title, sub, group: "Threads", icon: "thread", text: `${thread.title} ${sub}`, run: () => open(thread) };
    });
}

export function projectItems(
  projects: readonly Project[],
  openProject: (project: Project) => void,
  openFolder: (project: Project, folder: string) => void,
): PaletteItem[] {
  const rows: PaletteItem[] = projects.map((project) => ({
    key: `project:${project.id}`,
    label: project.name,
    sub: project.path,
    group: "Projects",
    icon: "project",
    run: () => openProject(project),
  }));
  for (const project of projects) {
    for (const folder of project.folders ?? []) {
      rows.push({
        key: `folder:${project.id}:${folder.path}`,
        label: folder.path,
        sub: project.name,
        group: "Projects",
        icon: "folder",
        run: () => openFolder(project, folder.path),
      });
    }
  }
  return rows;
}

export interface Candidates {
  files: PaletteItem[];
  actions: PaletteItem[];
  threads: PaletteItem[];
  projects: PaletteItem[];
}

const textOf = (item: PaletteItem) => item.text ?? item.label;

/** What the palette lists for its mode and query, in display order. */
export function paletteList(mode: "all" | "files", query: string, candidates: Candidates): PaletteItem[] {
  if (mode === "files") return fuzzyFilter(query, candidates.files, textOf, 60);
  if (query.trim() === "") return [...candidates.threads.slice(0, 6), ...candidates.actions];
  return [
    ...fuzzyFilter(query, candidates.threads, textOf, 8),
    ...fuzzyFilter(query, candidates.projects, (item) => item.label, 4),
    ...fuzzyFilter(query, candidates.actions, (item) => item.label, 6),
    ...fuzzyFilter(query, candidates.files, textOf, 12),
  ];
}

/** The heading shown above an item: whenever its group differs from the previous item's. */
export function groupHeading(items: readonly PaletteItem[], index: number): PaletteGroup | undefined {
  const group = items[index]?.group;
  return index === 0 || items[index - 1].group !== group ? group : undefined;
}

/** Every candidate the query still matches (what a longer query can be filtered from). */
export function narrowCandidates(query: string, from: Candidates): Candidates {
  return {
    threads: fuzzyMatches(query, from.threads, textOf),
    projects: fuzzyMatches(query, from.projects, (item) => item.label),
    actions: fuzzyMatches(query, from.actions, (item) => item.label),
    files: fuzzyMatches(query, from.files, textOf),
  };
}

/** Whether results for `next` can be drawn from what matched `previous`. */
export function extendsQuery(previous: string, next: string): boolean {
  return previous.trim() !== "" && next.toLowerCase().startsWith(previous.toLowerCase());
}
