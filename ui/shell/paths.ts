// Path and name rules the whole interface shares: the relative folder path rule (workspace
// folders, pins, subprojects, Superbuild targets, allowance folders), joining, and the small
// display helpers.

/** A text without control characters whose "/" segments are non-empty and none ".", ".." or ".git". */
export function isValidRelativePath(path: unknown): path is string {
  if (typeof path !== "string" || path === "") return false;
  for (let i = 0; i < path.length; i++) {
    if (path.charCodeAt(i) < 32) return false;
  }
  return path.split("/").every((segment) => {
    if (segment === "" || segment === "." || segment === "..") return false;
    return segment.toLowerCase() !== ".git";
  });
}

export function stripTrailingSlashes(path: string): string {
  const stripped = path.replace(/\/+$/, "");
  return stripped === "" && path.startsWith("/") ? "/" : stripped;
}

/** The root joined with a workspace folder; the root itself without a folder. */
export function joinWorkspacePath(root: string, folder?: string): string {
  if (folder === undefined || folder === "") return root;
  if (!isValidRelativePath(folder)) throw new Error("Invalid workspace folder");
  return root.replace(/\/+$/, "") + "/" + folder;
}

/** True when the path is the folder itself or lies below it (lexically). */
export function isAtOrUnder(path: string, folder: string): boolean {
  const base = folder.replace(/\/+$/, "");
  if (base === "") return path.startsWith("/");
  return path === base || path.startsWith(base + "/");
}

/** The path without root + "/" when it begins with it, else unchanged. */
export function relativePath(root: string, path: string): string {
  const prefix = root.replace(/\/+$/, "") + "/";
  return path.startsWith(prefix) ? path.slice(prefix.length) : path;
}

/** Resolves "." and ".." segments of an absolute path; undefined when ".." climbs above "/". */
export function normaliseAbsolute(path: string): string | undefined {
  const parts: string[] = [];
  for (const segment of path.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") {
      if (parts.length === 0) return undefined;
      parts.pop();
    } else {
      parts.push(segment);
    }
  }
  return "/" + parts.join("/");
}

/** The text after the last "/" once trailing "/" are removed (the whole text when that is empty). */
export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  if (trimmed === "") return path;
  return trimmed.slice(trimmed.lastIndexOf("/") + 1);
}

/** The folder part of a path ("" at the top level). */
export function dirName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  const slash = trimmed.lastIndexOf("/");
  if (slash < 0) return "";
  return slash === 0 ? "/" : trimmed.slice(0, slash);
}

/** A leading home folder written as "~". */
export function tildePath(path: string, home: string): string {
  const base = home.replace(/\/+$/, "");
  if (base === "") return path;
  if (path === base) return "~";
  return path.startsWith(base + "/") ? "~" + path.slice(base.length) : path;
}

/** A workspace folder's last component, or its whole path when another folder shares that name. */
export function folderDisplayName(project: { folders?: { path: string }[] }, path: string): string {
  const name = baseName(path);
  const clash = (project.folders ?? []).some((folder) => folder.path !== path && baseName(folder.path) === name);
  return clash ? path : name;
}

/** Lower-case name slug for worktree folders and branches; "work" when nothing is left. */
export function slugify(text: string, max = 40): string {
  const slug = text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, max)
    .replace(/-+$/, "");
  return slug === "" ? "work" : slug;
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}
