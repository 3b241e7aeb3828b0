// The editor's rules without React: a file it opens read-only (mixed line endings, or only its
// first 1.5 MB read) and what the status bar says then, which files preview as Markdown, the
// text of a failed opening, the cursor's place, and when agents last changed files in a folder.

import type { EditorState } from "@codemirror/state";
import type { WorkspaceState } from "../shell/workspace/store";

const MISSING = /no such file|os error 2(?!\d)/i;

/** The text of a failed opening; a file gone from the disk says so in plain words. */
export function openFailureText(text: string): string {
  return MISSING.test(text) ? "This file was moved or deleted." : text;
}

export function hasMixedLineEndings(text: string | null): boolean {
  if (!text) return false;
  return /\r(?!\n)/.test(text) || (text.includes("\r\n") && /(^|[^\r])\n/.test(text));
}

export const isMarkdown = (path: string) => /\.(md|mdx|markdown)$/i.test(path);

/** Why the status bar says the file is read only; nothing when it is not. */
export function readOnlyNotice(truncated: boolean, mixed: boolean): string | undefined {
  return truncated || mixed ? `${mixed ? "Mixed line endings" : "First 1.5 MB"} · Read only` : undefined;
}

/** "Ln 3, Col 7" for the main cursor, or nothing before the editor exists. */
export function cursorText(state: EditorState | undefined): string | undefined {
  if (!state) return undefined;
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  return `Ln ${line.number}, Col ${head - line.from + 1}`;
}

/** The latest end of the last turn of every thread working in the folder; 0 when none. */
export function lastChangeIn(state: Pick<WorkspaceState, "threads" | "projects" | "turns">, cwd: string): number {
  let latest = 0;
  for (const thread of state.threads) {
    const folder = thread.worktree ? thread.worktree.path : state.projects.find((p) => p.id === thread.projectId)?.path;
    if (folder !== cwd) continue;
    const turns = state.turns[thread.id];
    const ended = turns?.[turns.length - 1]?.endedAt ?? 0;
    if (ended > latest) latest = ended;
  }
  return latest;
}
