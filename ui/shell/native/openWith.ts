// Opening a folder in the user's editor, terminal application or file manager, and a web page in
// the user's browser. A failure names
// the native reason beside the short title, so "no application found" reaches the user.

import { native } from "./native";
import { getWorkspace } from "../workspace/store";
import { toastError } from "../toasts";

/** The chosen editor, else the first detected one; with neither, the folder's default app. */
export async function openFolderInEditor(path: string): Promise<void> {
  const state = getWorkspace();
  const editor = state.settings.editor || state.apps.editors[0]?.id;
  if (editor) {
    await native.openWith(editor, path).catch((failure) => toastError("Could not open the editor", failure));
    return;
  }
  await native.openPath(path).catch((failure) => toastError("Could not open", failure));
}

/** The chosen terminal, else the first detected one, else "terminal". */
export async function openFolderInTerminal(path: string): Promise<void> {
  const state = getWorkspace();
  const terminal = state.settings.terminalApp || state.apps.terminals[0]?.id || "terminal";
  await native.openWith(terminal, path).catch((failure) => toastError("Could not open the terminal", failure));
}

/** Shows the path in the file manager. */
export async function revealInFileManager(path: string): Promise<void> {
  await native.reveal(path).catch((failure) => toastError("Could not open", failure));
}

/** Opens the web page in the user's browser (a machine without one says so). */
export async function openInUserBrowser(url: string): Promise<void> {
  await native.openUrl(url).catch((failure) => toastError("Could not open", failure));
}
