// What the changes tab derives from one status: the staged and unstaged lists, the row letters,
// the clean-tree line, the commit box's placeholder and what a discard sends where.
import type { FileChange, RepoStatus } from "./types";

// The seven letter pairs git gives a path whose merge left conflicts. Such a path is not staged,
// whatever its first letter: it is listed once, under Changes, with its working-tree diff.
const UNMERGED = new Set(["DD", "AU", "UD", "UA", "DU", "AA", "UU"]);
export const isUnmerged = (file: Pick<FileChange, "x" | "y">) => UNMERGED.has(file.x + file.y);

export const isStaged = (file: Pick<FileChange, "x" | "y">) => file.x !== " " && file.x !== "?" && !isUnmerged(file);
export const isUnstaged = (file: Pick<FileChange, "x" | "y">) => file.y !== " " || file.x === "?";

export const stagedFiles = (files: readonly FileChange[]) => files.filter(isStaged);
export const unstagedFiles = (files: readonly FileChange[]) => files.filter(isUnstaged);

/** The one letter a row shows for the two letters it reads. */
export function statusLetter(a: string, b: string): string {
  if (a === "?") return "U";
  if (a === "A" || b === "A") return "A";
  if (a === "D" || b === "D") return "D";
  if (a === "R") return "R";
  if (a === "U" || b === "U") return "C";
  return "M";
}

export const stagedLetter = (file: FileChange) => statusLetter(file.x, " ");
export const unstagedLetter = (file: FileChange) => (isUnmerged(file) ? "C" : statusLetter(file.x === "?" ? "?" : file.y, file.y));
/** The commit dialog's letter, from both columns. */
export const fileLetter = (file: FileChange) => (isUnmerged(file) ? "C" : statusLetter(file.x, file.y));

/** The line under "Working tree clean". */
export function cleanTreeLine(status: Pick<RepoStatus, "ahead" | "upstream" | "branch">): string {
  if (status.ahead > 0) return `${status.ahead} commit${status.ahead > 1 ? "s" : ""} to push`;
  if (status.upstream) return `In sync with ${status.upstream}`;
  return status.branch ?? "";
}

export function commitPlaceholder(files: readonly FileChange[]): string {
  const staged = stagedFiles(files).length;
  return staged > 0 ? `Commit ${staged} staged` : `Commit all ${files.length} changes`;
}

/** New files (untracked or only added to the index) go to the Trash; the rest back to HEAD. */
export function discardPlan(entries: readonly Pick<FileChange, "path" | "x">[]) {
  const fresh = (entry: Pick<FileChange, "x">) => entry.x === "?" || entry.x === "A";
  return {
    name: entries.length === 1 ? entries[0].path : `${entries.length} files`,
    tracked: entries.filter((entry) => !fresh(entry)).map((entry) => entry.path),
    untracked: entries.filter(fresh).map((entry) => entry.path),
  };
}

export function discardQuestion(name: string): string {
  return `Discard changes to ${name}? Tracked files go back to the last commit. New files go to the Trash.`;
}

/** Key of the entry set: a new key means the selection must be checked again. */
export const entriesKey = (files: readonly FileChange[]) => files.map((file) => `${file.path}\0${file.x}${file.y}`).join("\n");

export interface FileSelection {
  kind: "file";
  cwd: string;
  path: string;
  staged: boolean;
  untracked: boolean;
}

/** The selection after the list changed: kept while its row still exists, else the best match. */
export function keptSelection(cwd: string, files: readonly FileChange[], current: FileSelection | undefined): FileSelection | undefined {
  const unstaged = unstagedFiles(files);
  const staged = stagedFiles(files);
  if (current) {
    const list = current.staged ? staged : unstaged;
    if (list.some((file) => file.path === current.path && (file.x === "?") === current.untracked)) return current;
  }
  const pick = (current && files.find((file) => file.path === current.path)) ?? unstaged[0] ?? staged[0];
  if (!pick) return undefined;
  return { kind: "file", cwd, path: pick.path, staged: !unstaged.includes(pick), untracked: pick.x === "?" };
}

/** A row's file name and, after it, its folder up to and including the last "/". */
export function splitPath(path: string): { name: string; folder: string } {
  const at = path.lastIndexOf("/");
  return at < 0 ? { name: path, folder: "" } : { name: path.slice(at + 1), folder: path.slice(0, at + 1) };
}

/** The ref names a history row shows: at most two, without HEAD. */
export function refNames(refs: string): string[] {
  return refs
    .split(", ")
    .filter((ref) => ref !== "" && ref !== "HEAD" && !ref.startsWith("HEAD ->"))
    .map((ref) => ref.replace(/^tag: /, ""))
    .slice(0, 2);
}

/** `git_show`'s answer: hash, author, date, message, then the patch after the separator. */
export function parseShow(text: string) {
  const at = text.indexOf("---BRINDLEX---");
  const head = (at < 0 ? text : text.slice(0, at)).split("\n");
  return {
    hash: (head[0] ?? "").slice(0, 12),
    author: head[1] ?? "",
    date: head[2] ?? "",
    message: head.slice(4).join("\n").trim(),
    patch: at < 0 ? "" : text.slice(at + "---BRINDLEX---".length),
  };
}
