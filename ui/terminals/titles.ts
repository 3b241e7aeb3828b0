// Terminal titles: the first title of a new terminal, the title a shell sets (its prompt's
// "user@host:path" prefix removed, a lone path shortened to its last component), and what each
// tab of a workspace reads.

export const PREVIEW_TITLE = "Preview · ";

function lastComponent(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  const last = trimmed.slice(trimmed.lastIndexOf("/") + 1);
  return last === "" ? path : last;
}

/** "Preview · 5173" for a preview, the command's first word, else the folder's name. */
export function initialTitle(cwd: string, command?: string, previewPort?: number): string {
  if (previewPort !== undefined) return PREVIEW_TITLE + previewPort;
  if (command) return command.split(" ")[0];
  return lastComponent(cwd);
}

const PROMPT_PREFIX = /^[^@\s]+@[^:\s]+:\s*/;

/** The title to show for the text a shell set; "" leaves the current title as it is. */
export function titleFromPrompt(text: string): string {
  const rest = text.trim().replace(PROMPT_PREFIX, "");
  if ((rest.startsWith("~") || rest.startsWith("/")) && !/\s/.test(rest)) return lastComponent(rest);
  return rest;
}

/**
 * What the tabs of one workspace read, in their order: each terminal's title, or "Terminal <n>"
 * without one; a title that an earlier tab already reads gets its count ("app", "app 2"), so
 * no two tabs (nor their close buttons) read alike.
 */
export function tabTitles(titles: readonly string[]): string[] {
  const seen = new Map<string, number>();
  const shown = titles.map((title, index) => title || `Terminal ${index + 1}`);
  const taken = new Set(shown);
  return shown.map((title) => {
    const count = (seen.get(title) ?? 0) + 1;
    seen.set(title, count);
    if (count === 1) return title;
    let n = count;
    while (taken.has(`${title} ${n}`)) n++;
    taken.add(`${title} ${n}`);
    return `${title} ${n}`;
  });
}
