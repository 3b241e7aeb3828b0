// What a file drop does: the checks in order, then mentions for files, screenshots for images
// and a note for folders. The composer runs `fs_exists` and hands the answers in.

import { platformWord } from "../../shell/platformWords";

export const SCREENSHOT_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "heic"];

export interface DropInput {
  paths: string[];
  /** [exists, isFolder] per path, from `fs_exists`. */
  found: [boolean, boolean][];
  /** Dropped on the composer dock, the message list or the project overview. */
  onTarget: boolean;
  /** The active project or thread changed while the paths were checked. */
  destinationChanged: boolean;
  shellMode: boolean;
  /** The thread's root, for relative mentions. */
  root?: string;
}

export type DropOutcome =
  | { toast: string }
  | { openFolders: string[]; toast?: string }
  | { mentions: string[]; screenshots: string[]; toast?: string };

export const NO_FILE = `No local file received. Save the file and drag it from ${platformWord("theFileManager")}.`;
export const UNAVAILABLE = "Some dropped files are unavailable. Save them locally and try again.";
export const DROP_ELSEWHERE = "Drop files into a conversation or project overview.";
export const MOVED = "The destination changed. Drop the files again.";
export const SHELL = "Leave shell mode to attach files.";
export const FOLDERS = "Drop folders separately to open them as projects.";

function extension(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export function mentionOf(path: string, root: string | undefined): string {
  const base = root?.replace(/\/+$/, "");
  const rel = base && path.startsWith(base + "/") ? path.slice(base.length + 1) : path;
  return `@${/[\s"\\]/.test(rel) ? JSON.stringify(rel) : rel}`;
}

export function classifyDrop(input: DropInput): DropOutcome {
  if (input.paths.length === 0) return { toast: NO_FILE };
  if (input.found.some(([exists]) => !exists)) return { toast: UNAVAILABLE };
  const folders = input.paths.filter((_, i) => input.found[i][1]);
  const files = input.paths.filter((_, i) => !input.found[i][1]);
  // Folders alone open as projects wherever they land; only files need a conversation.
  if (!input.onTarget || files.length === 0) return files.length ? { openFolders: folders, toast: DROP_ELSEWHERE } : { openFolders: folders };
  if (input.destinationChanged) return { toast: MOVED };
  if (input.shellMode) return { toast: SHELL };
  const screenshots = files.filter((path) => SCREENSHOT_EXTENSIONS.includes(extension(path)));
  const mentions = files.filter((path) => !screenshots.includes(path)).map((path) => mentionOf(path, input.root));
  const outcome: DropOutcome = { mentions, screenshots };
  if (folders.length) outcome.toast = FOLDERS;
  return outcome;
}
