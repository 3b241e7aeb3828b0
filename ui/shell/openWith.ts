// Opening a folder in the user's editor or terminal application.

import { native } from "./native";
import { getWorkspace } from "./store";
import { toast } from "./toasts";

/** The chosen editor, else the first detected one; with neither, the folder's default app. */
export async function openFolderInEditor(path: string): Promise<void> {
  const state = getWorkspace();
  const editor = state.settings.editor || state.apps.editors[0]?.id;
  if (editor) {
    await native.openWith(editor, path).catch(() => toast("Could not open the editor", "error"));
    return;
  }
  await native.openPath(path).catch(() => toast("Could not open", "error"));
}

/** The chosen terminal, else the first detected one, else "terminal". */
export async function openFolderInTerminal(path: string): Promise<void> {
  const state = getWorkspace();
  const terminal = state.settings.terminalApp || state.apps.terminals[0]?.id || "terminal";
  await native.openWith(terminal, path).catch(() => toast("Could not open the terminal", "error"));
}
