// Terminal titles: the first title of a new terminal, and the title a shell sets (its prompt's
// "user@host:path" prefix removed, a lone path shortened to its last component).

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
