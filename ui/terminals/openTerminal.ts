// Opening the drawer with a new terminal in a folder (the "Open terminal here" entries, the
// Terminal button's drawer, "gh auth login"), and handing a folder to the terminal application.

import { openFolderInTerminal } from "../shell/native/openWith";
import { currentFolder, currentRoot } from "../shell/workspace/selectors";
import { getWorkspace, setWorkspace } from "../shell/workspace/store";
import { openFolderThread } from "../shell/actions/threadActions";
import { createTerminal, workspaceKey } from "./TerminalStore";

export function openTerminalHere(command?: string, folder?: string): void {
  const state = getWorkspace();
  const cwd = folder || currentFolder(state) || state.home;
  if (!cwd) return;
  const project = state.projects.find((entry) => entry.path === cwd);
  // A project's own folder: its latest root thread (or a new one) comes forward first.
  if (project && project.path !== currentRoot(state)) openFolderThread(project.id, undefined);
  setWorkspace({ panelExpanded: undefined });
  createTerminal(cwd, command, workspaceKey());
  const ui = getWorkspace().ui;
  setWorkspace({ ui: { ...ui, terminal: true, zen: false } });
}

/** The folder in the chosen terminal application (the shell's own opener and its notice). */
export const openInTerminalApp = openFolderInTerminal;
