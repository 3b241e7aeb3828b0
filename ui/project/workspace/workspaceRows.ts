// The workspace dialog's pure rules: merging saved, added and scanned folders into rows, which
// rows show, each row's label, the candidates sent for suggestions and the filtering of the
// model's answer, the notes with a handed excerpt and their foot line, whether anything changed,
// the projects a save groups and when it refuses, and the confirmation text of a save.

import { isValidRelativePath, joinWorkspacePath } from "../../shell/paths";
import type { Project, ProjectFolder } from "../../shell/workspace/records";
import type { WorkspaceFolder } from "../../shell/actions/handOver";

export const NOTES_LIMIT = 6000;
export const NOT_A_LIST = "The agent didn’t return a list of paths.";

export type Row = Omit<ProjectFolder, "kind" | "repo" | "markers"> & { kind?: string | null; repo?: boolean; markers?: string[] };

/** Saved, then added, then scanned; later sources replace fields, saved-only fields stay. */
export function mergeRows(saved: ProjectFolder[], added: WorkspaceFolder[], scanned: WorkspaceFolder[]): Row[] {
  const rows = new Map<string, Row>();
  for (const folder of [...saved, ...added, ...scanned] as Row[]) {
    if (!isValidRelativePath(folder.path)) continue;
    rows.set(folder.path, { ...rows.get(folder.path), ...folder });
  }
  return [...rows.values()];
}

export interface Visibility {
  filter: string;
  all: boolean;
  saved: Set<string>;
  selected: Set<string>;
  added: Set<string>;
  suggested: string[];
  dismissed: string[];
}

export function visibleRows(rows: Row[], v: Visibility): Row[] {
  const filter = v.filter.trim().toLowerCase();
  if (filter) return rows.filter((row) => row.path.toLowerCase().includes(filter));
  if (v.all) return rows;
  return rows.filter(
    (row) =>
      v.saved.has(row.path) ||
      v.selected.has(row.path) ||
      v.added.has(row.path) ||
      (v.suggested.includes(row.path) && !v.dismissed.includes(row.path)),
  );
}

export function rowLabel(row: Row, suggested: boolean, root: string, projects: Project[]): string {
  const full = root.replace(/\/+$/, "") + "/" + row.path;
  const kind = projects.some((project) => project.path === full) ? "Open project" : row.kind || (row.repo ? "Git" : "Folder");
  return (suggested ? "Suggested · " : "") + kind;
}

export interface Candidate {
  path: string;
  kind: string | null;
  repo: boolean;
  markers: string[];
}

export function suggestionCandidates(scanned: WorkspaceFolder[], saved: Set<string>, dismissed: string[]): Candidate[] {
  return scanned
    .filter((folder) => (folder.kind || folder.repo) && !saved.has(folder.path) && !dismissed.includes(folder.path))
    .filter((folder) => isValidRelativePath(folder.path) && folder.path.length <= 240)
    .slice(0, 120)
    .map((folder) => ({ path: folder.path, kind: folder.kind, repo: folder.repo, markers: folder.markers.slice(0, 8) }));
}

/** The candidate paths the answer names, in candidate order; a throw when it is not a list of texts. */
export function pickSuggestions(answer: unknown, candidates: Candidate[]): string[] {
  if (!Array.isArray(answer) || !answer.every((item) => typeof item === "string")) throw new Error(NOT_A_LIST);
  const named = new Set(answer as string[]);
  return candidates.map((candidate) => candidate.path).filter((path) => named.has(path));
}

export function emptyText(scanning: boolean, filter: string, suggestionsMade: boolean): string {
  if (scanning) return "Looking for projects…";
  if (filter.trim()) return "No matching folders";
  if (suggestionsMade) return "No more suggestions. Browse folders to add one yourself.";
  return "Ask for suggestions or choose folders below.";
}

/** The notes the dialog opens with: the saved ones, then a handed excerpt after a blank line. */
export function notesWithExcerpt(notes: string | undefined, excerpt: string | undefined): string {
  return (notes ?? "") + (excerpt ? `${notes ? "\n\n" : ""}${excerpt}` : "");
}

/** Whether the notes or the chosen folders differ from what the project saved. */
export function hasChanges(notes: string, savedNotes: string | undefined, selected: Set<string>, saved: Set<string>): boolean {
  return notes !== (savedNotes ?? "") || selected.size !== saved.size || [...selected].some((path) => !saved.has(path));
}

/** The other open projects that lie at a chosen folder: saving groups them under this one. */
export function groupedProjects(projects: Project[], projectId: string, root: string, chosen: string[]): Project[] {
  return projects.filter((p) => p.id !== projectId && chosen.some((path) => isValidRelativePath(path) && joinWorkspacePath(root, path) === p.path));
}

/** Why the grouping cannot be saved: a workspace of its own, or unsaved edits in one of them. */
export function groupRefusal(grouped: Project[], unsavedUnder: (path: string) => boolean): string | undefined {
  if (grouped.some((p) => (p.folders?.length ?? 0) > 0 || !!p.notes)) return "A workspace with its own subprojects or notes can’t be grouped here.";
  if (grouped.some((p) => unsavedUnder(p.path))) return "Save your changes in the projects you’re grouping first.";
  return undefined;
}

const number = (value: number) => value.toLocaleString();

export function notesFoot(notes: string): string {
  return notes.length > NOTES_LIMIT
    ? `Shorten the notes by ${number(notes.length - NOTES_LIMIT)} characters.`
    : "Keep passwords and keys out of shared notes.";
}

export function notesCount(notes: string): string {
  return `${number(notes.length)} / ${number(NOTES_LIMIT)}`;
}

/** The confirmation of a save that groups projects or moves threads; empty when neither. */
export function saveConfirmation(name: string, grouped: Project[], moved: number): string {
  const paragraphs: string[] = [];
  if (grouped.length) {
    let text = `Group ${grouped.map((p) => p.name).join(", ")} under ${name}? Existing threads will keep their messages. Agents will start new sessions at the parent folder.`;
    if (grouped.some((p) => (p.references?.length ?? 0) > 0)) text += " Pinned file paths will be shared with the workspace.";
    paragraphs.push(text);
  }
  if (moved) paragraphs.push(`Move ${moved} thread${moved === 1 ? "" : "s"} to ${name}? Files and worktrees will stay on disk.`);
  return paragraphs.join("\n\n");
}
