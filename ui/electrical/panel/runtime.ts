// What the rest of the interface calls of the electrical panel: opening it (the header and tab
// buttons, the palette, the composer's "ee", the file tree), whether electrical work is
// running (the close guard), and what a mounted panel keeps up to date (tools on mount, a
// scan on mount and whenever the active thread's last turn ends).

import { showRightTab } from "../../shell/actions/layoutActions";
import { relativePath } from "../../shell/paths";
import { activeThread, currentFolder, currentProject } from "../../shell/workspace/selectors";
import { hasRightTab } from "../../shell/slots";
import { getWorkspace, useWorkspace } from "../../shell/workspace/store";
import { refreshEeTools, setupRunning } from "../setup";
import { openElectricalFile, scanRoot } from "./design";
import { hasProfile, isRunning, updateProfile, usePanel } from "./store";

/**
 * For the current folder: turns EE mode on when it has no profile yet, opens the path (absolute
 * or relative to the folder) in its session, and shows the electrical tab once one is there.
 */
export function openElectrical(path?: string): void {
  const state = getWorkspace();
  const root = currentFolder(state);
  if (root === undefined || !currentProject(state)) return;
  enableOnFirstOpening(root);
  if (path !== undefined) openElectricalFile(root, relativePath(root, path));
  // An absent tab would take the panel away from what the user had open.
  if (hasRightTab("electrical")) showRightTab("electrical");
}

/** A setup runs or a session's job runs. */
export function electricalBusy(): boolean {
  if (setupRunning()) return true;
  return Object.values(usePanel.getState().sessions).some((session) => isRunning(session.job));
}

/** The status of the active thread's last turn, when it belongs to this root. */
function lastTurnStatus(root: string): string | undefined {
  const state = getWorkspace();
  const thread = activeThread(state);
  if (!thread || currentFolder(state) !== root) return undefined;
  const turns = state.turns[thread.id];
  return turns?.[turns.length - 1]?.status;
}

/** Turns EE mode on for a root that has no profile yet: the first opening of its panel. */
function enableOnFirstOpening(root: string): void {
  if (!hasProfile(root)) updateProfile(root, { enabled: true });
}

/**
 * A panel mounted for the root: tools and a scan now, a scan after each turn; the answer unmounts.
 * The panel shows its root's state only while it is on screen, so its mount is that root's
 * opening however it was reached (the tab already showing when the project was added or chosen,
 * the tab itself): a root without a profile gets EE mode on before the first scan writes the
 * chosen design into one.
 */
export function mountElectricalPanel(root: string): () => void {
  enableOnFirstOpening(root);
  void refreshEeTools();
  void scanRoot(root);
  let running = lastTurnStatus(root) === "running";
  return useWorkspace.subscribe(() => {
    const now = lastTurnStatus(root) === "running";
    if (running && !now) void scanRoot(root);
    running = now;
  });
}
